#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/clock.hpp"
#include "core/common/json.hpp"
#include "core/storage/database.hpp"
#include "core/storage/read_cache.hpp"

namespace velun {

class SecretKeeper;
class Repository;

/// The change stamp every insert and update of a synchronised row writes.
struct Stamp {
  std::string updated_at;
  std::string device_id;
};

/// Where later subsystems plug into the repository's life cycle; empty hooks do nothing.
struct RepoHooks {
  std::function<void(Repository&)> activateComponents;
  // After a record is written: reminders waiting for it close.
  std::function<void(Repository&, const Row& event)> afterEventInsert;
};

/// What every copy of a repository shares: the database, this device, the clock and reads kept.
struct RepoShared {
  std::shared_ptr<Database> db;
  std::shared_ptr<SecretKeeper> secrets;
  const Clock* clock = &systemClock();
  std::string deviceId;
  std::atomic<bool> syncJoining{false};
  RepoHooks hooks;
  ReadCache reads;
};

/// Per-caller choices: which program, whether test mode marks rows, who is writing.
struct RepoContext {
  std::string profileId;
  bool testMode = false;
  std::string clientLabel;
};

/// The single way data is read and written. A cheap value: copying it with another
/// context (say, another program for one local API request) leaves the original alone.
class Repository {
 public:
  Repository(std::shared_ptr<RepoShared> shared, RepoContext context);

  /// Migrates the schema and reads this device's identity and test mode. The program in use is
  /// settled by `openDiary`, which knows the program templates.
  void open();

  [[nodiscard]] Database& db() const { return *shared_->db; }
  [[nodiscard]] const Clock& clock() const { return *shared_->clock; }
  [[nodiscard]] TimePoint now() const { return shared_->clock->now(); }
  [[nodiscard]] const std::string& deviceId() const { return shared_->deviceId; }
  [[nodiscard]] const std::string& profileId() const { return context_.profileId; }
  [[nodiscard]] bool testMode() const { return context_.testMode; }
  [[nodiscard]] RepoContext& context() { return context_; }
  [[nodiscard]] const RepoContext& context() const { return context_; }
  [[nodiscard]] RepoShared& shared() const { return *shared_; }
  [[nodiscard]] bool syncJoining() const { return shared_->syncJoining.load(); }
  void setSyncJoining(bool on) { shared_->syncJoining = on; }

  /// Current time in the stored form.
  [[nodiscard]] std::string nowIso() const;

  /// A fresh change stamp: now and this device.
  [[nodiscard]] Stamp sync() const;

  // Settings (device-local).
  [[nodiscard]] std::string getSetting(std::string_view key, std::string_view fallback = "") const;
  void setSetting(std::string_view key, std::optional<std::string_view> value);
  bool loadTestMode();
  void setTestMode(bool on);

  /// Marks a freshly inserted row as a test row when asked, or by default in test mode. The mark keeps
  /// the row's stamp, so it must share the stamped insert's transaction: a push in between would send
  /// the unmarked version, and the marked one, with the same stamp, would lose everywhere else.
  void markTest(std::string_view table, std::string_view id, std::optional<bool> explicit_flag = std::nullopt);

  /// Soft delete with a fresh stamp.
  void softDelete(std::string_view table, std::string_view id);

  /// The one live row of the current program whose id starts with the prefix, if exactly one does.
  /// `source` is a table or view with `id`, `deleted` and `profile_id` columns, named by our code.
  [[nodiscard]] std::optional<Row> findByPrefix(std::string_view source, std::string_view prefix) const;

  /// Reminders that records written through this copy closed ({id, text, event}), oldest first. Kept
  /// per copy, so a caller learns what its own writes closed and no other thread's.
  [[nodiscard]] std::vector<Json>& autoClosed() { return auto_closed_; }

 private:
  std::shared_ptr<RepoShared> shared_;
  RepoContext context_;
  std::vector<Json> auto_closed_;
};

/// Tables whose rows carry a test mark.
[[nodiscard]] bool isTestMarkedTable(std::string_view table);

}  // namespace velun
