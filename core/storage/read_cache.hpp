#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/storage/database.hpp"

namespace velun {

/// The revision of a group of tables: triggers count every committed change of them, whoever makes
/// it (this process, a sync, another process on the same file). Groups: "types" (types, type_fields).
[[nodiscard]] int64_t tableRevision(Database& db, std::string_view group);

/// The SQL that creates the revision table and the triggers of every group; safe to run again.
[[nodiscard]] std::string tableRevisionSql();

/// What was read once (rows, a text made of them) kept while the revision it was read at stays current.
/// Only committed states are kept: a read inside the writer's transaction may see changes that are later
/// rolled back. A key always holds one kind of value.
class ReadCache {
 public:
  /// The value kept under `key` when it was read at `revision`.
  template <class T = Rows>
  [[nodiscard]] std::shared_ptr<const T> find(const std::string& key, int64_t revision) const {
    return std::static_pointer_cast<const T>(findKept(key, revision));
  }
  template <class T>
  void keep(const std::string& key, int64_t revision, std::shared_ptr<const T> value) {
    keepValue(key, revision, std::move(value));
  }

 private:
  [[nodiscard]] std::shared_ptr<const void> findKept(const std::string& key, int64_t revision) const;
  void keepValue(const std::string& key, int64_t revision, std::shared_ptr<const void> value);

  mutable std::mutex mutex_;
  std::map<std::string, std::pair<int64_t, std::shared_ptr<const void>>> kept_;
};

/// `read()` as of the group's current revision, kept in `cache` under `key` and handed out again while
/// the revision stays; inside the writer's transaction it is read afresh and not kept.
template <class T, class Read>
[[nodiscard]] std::shared_ptr<const T> keptRead(Database& db, ReadCache& cache, std::string_view group,
                                                const std::string& key, Read read) {
  if (db.holdsWriter()) return std::make_shared<const T>(read());
  return db.readSnapshot([&] {
    const int64_t revision = tableRevision(db, group);
    if (auto kept = cache.find<T>(key, revision)) return kept;
    auto value = std::make_shared<const T>(read());
    if (revision >= 0) cache.keep<T>(key, revision, value);
    return value;
  });
}

}  // namespace velun
