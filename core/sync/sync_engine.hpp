#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/net/http_client.hpp"
#include "core/storage/repository.hpp"
#include "core/sync/apply_row.hpp"
#include "core/sync/sync_crypto.hpp"

namespace velun {

/// Where this device syncs: the relay's address, the group and its key (base64url).
struct SyncConfig {
  std::string server;
  std::string group;
  std::string key;
};

/// A relay address as it is compared and stored: trimmed, without trailing slashes.
[[nodiscard]] std::string trimmedServer(std::string server);

/// What one sync did: rows sent, rows applied, rows that could not be applied and the first of them.
struct SyncOutcome {
  int sent = 0;
  int received = 0;
  int failed = 0;
  Json failedFirst;  // {seq, table, error} or null
};

/// Exchanges this device's changes with the other devices of its group through the relay: pushes the
/// outbox as sealed blobs and applies what the others pushed. Runs never overlap; the keys of a group
/// are derived once and kept until the group or key changes.
class SyncEngine {
 public:
  [[nodiscard]] static SyncConfig config(const Repository& repo);
  /// True when server, group and key are all set.
  [[nodiscard]] static bool enabled(const Repository& repo);

  /// The outbox in rounds of 200 rows, a request capped at 3 MiB of blob text. Yields rows sent.
  int push(Repository& repo, bool register_group = false);
  /// Every page after the stored cursor, each applied with its cursor in one transaction. Yields rows applied.
  int pull(Repository& repo);
  /// Push, then pull; `sync_last_at` on success. A failed push ends the run before pulling.
  SyncOutcome syncNow(Repository& repo, bool register_group = false);

  /// One signed call to the relay; the answer object, or a UserError with the relay's own text.
  Json request(Repository& repo, const std::string& action, const Json& body, bool register_group = false);

  // Pairing: each runs under the same lock as a sync, so none meets a run half-way.

  /// The pairing link: "velun-sync:" and base64url of {"s", "g", "k"}. It carries the group key.
  [[nodiscard]] static std::string link(const Repository& repo);
  /// A new group on `server` with this device's whole diary; the group is registered by its first sync.
  /// When that sync fails, the previous settings come back and the error is thrown.
  SyncOutcome createGroup(Repository& repo, const std::string& server);
  /// Joins the group of a link, after checking with the relay that the link works. An empty device's
  /// tables are replaced by the group's; a device with records merges both ways.
  SyncOutcome joinGroup(Repository& repo, const std::string& link_text,
                        const std::optional<std::string>& server_override = std::nullopt);
  /// Moves the group to another relay: {same: true}, or {existed, sent, received, failed, failedFirst}.
  /// Any failure keeps the old address.
  Json switchServer(Repository& repo, const std::string& address);
  /// This device stops syncing; its server address, outbox and data stay.
  void leave(Repository& repo);

 private:
  SyncOutcome syncLocked(Repository& repo, bool register_group);
  const SyncKeys& keysFor(const SyncConfig& config);
  int pushLocked(Repository& repo, const SyncConfig& config, bool register_group);
  /// Rows this device pushed itself are skipped, except after a wipe (`sync_pull_own`), when they exist
  /// only on the relay; that lasts until one pull has read to the end.
  int pullLocked(Repository& repo, const SyncConfig& config);
  /// Rows of built-in tables set aside after failing again and again, tried once more. Yields rows applied.
  int retrySetAside(Repository& repo);

  struct PullRun;
  /// What became of one pulled item: taken (applied, ignored or set aside), unreadable (to be asked for
  /// again), or held (its row failed and the cursor is to wait for it).
  enum class Taken { Done, Unreadable, Held };
  Taken takeItem(Repository& repo, PullRun& run, const Json& item, long long seq, bool may_hold);
  static void saveProgress(Repository& repo, const PullRun& run);
  /// Asks the relay again for the items the cursor has passed without taking them.
  void refetchLocked(Repository& repo, const SyncConfig& config, PullRun& run);
  Json requestLocked(Repository& repo, const SyncConfig& config, const std::string& action, const Json& body,
                     bool register_group);

  std::mutex run_;
  std::mutex keys_mutex_;
  std::string keys_for_;  // "group\nkey" the cached keys belong to
  std::optional<SyncKeys> keys_;
  ColumnCache columns_;
  Json last_failed_ = Json::array();
  HttpClient http_;
};

}  // namespace velun
