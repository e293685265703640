#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/crypto.hpp"

namespace velun::site {

/// One blob as the relay keeps it: the seq it got within its group and the device that pushed it.
struct StoredItem {
  int64_t seq = 0;
  std::string device;
  std::string blob;
};

/// What the relay keeps of the blobs pushed.
enum class Retention {
  /// Every blob, for good.
  All,
  /// A blob goes once the device that pushed it pushes the same item id again.
  DropSuperseded,
};

/// One pushed item: its id ("table:row id", as the device names it) and its blob.
struct PushedItem {
  std::string id;
  std::string blob;
};

struct AppendRequest {
  std::string_view group;
  std::string_view device;
  /// The key the request was verified with: blobs are kept only if the group holds exactly this key.
  const Key32& signer;
  /// An unknown group is registered with `signer` instead of being refused.
  bool mayRegister = false;
  std::vector<PushedItem> items;
  /// Keeps the items' ids and drops this device's older blobs of the same ids: a device's later push
  /// of an id is its newer version. Without it no id is kept. Another device's blob is never dropped, since across devices a later seq is not always
  /// the row that wins.
  bool dropSuperseded = false;
  /// The request's signature: a push already stored under it is not stored again.
  std::string_view requestTag;
  /// Unix seconds after which the request's time stamp is refused anyway, so its tag may be forgotten.
  int64_t tagExpiresAt = 0;
  /// Unix seconds now: tags expired by then are forgotten from time to time.
  int64_t now = 0;
};

enum class AppendOutcome { Stored, UnknownGroup, KeyMismatch, AlreadyStored };

struct PageRequest {
  int64_t after = 0;
  size_t maxItems = 1;
  /// Blob bytes a page may hold; the first item always comes, however large.
  size_t maxBytes = 0;
};

struct RelayPage {
  std::vector<StoredItem> items;
  bool more = false;
};

/// Where the relay keeps groups and their blobs. Handlers see only this, so a backend for another
/// database slots in behind it. Everything a request needs lives here, not in a process's memory, so
/// several relay processes on one database answer any request alike.
class RelayStore {
 public:
  virtual ~RelayStore() = default;

  /// The group's registered key; nothing for a group never registered.
  [[nodiscard]] virtual std::optional<Key32> groupKey(std::string_view group) = 0;

  /// Keeps the blobs, all or none, durably committed before it returns, with the group's next seqs in
  /// the given order; with `dropSuperseded`, in the same transaction drops what they supersede, so a
  /// group's seqs may then have holes. A group's key, once registered, never changes: a request verified with another
  /// key stores nothing. A request whose tag was stored before (a retry or a replay of the same
  /// signed push) stores nothing and yields AlreadyStored.
  [[nodiscard]] virtual AppendOutcome append(AppendRequest request) = 0;

  /// The group's items with seq above `after`, ascending, as one consistent view: an item is never
  /// seen before the items committed ahead of it.
  [[nodiscard]] virtual RelayPage readPage(std::string_view group, const PageRequest& request) = 0;

  /// Reads and writes the database once; throws when it cannot.
  virtual void checkHealth(int64_t now) = 0;
};

}  // namespace velun::site
