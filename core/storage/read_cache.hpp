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

/// Rows read once and kept while the revision they were read at stays current. Only committed states
/// are kept: a read inside the writer's transaction may see changes that are later rolled back.
class ReadCache {
 public:
  /// The rows kept under `key` when they were read at `revision`.
  [[nodiscard]] std::shared_ptr<const Rows> find(const std::string& key, int64_t revision) const;
  void keep(const std::string& key, int64_t revision, std::shared_ptr<const Rows> rows);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<int64_t, std::shared_ptr<const Rows>>> kept_;
};

}  // namespace velun
