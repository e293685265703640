/*
 * Lets values read from the database be reused until their source tables change. Triggers raise a
 * counter per table group, and a cached value is handed out only while the counter equals the one
 * it was stored with. The map is guarded by a mutex, so threads can share one cache.
 */
#include "core/storage/read_cache.hpp"

#include <array>

namespace velun {
namespace {

struct Group {
  const char* name;
  std::array<const char*, 2> tables;
};

constexpr std::array<Group, 1> kGroups = {{{"types", {"types", "type_fields"}}}};

}  // namespace

int64_t tableRevision(Database& db, std::string_view group) {
  // A missing counter row gives -1, which keptRead takes as a sign not to keep the value.
  const Json rev = db.scalar("SELECT rev FROM table_revisions WHERE name = ?", {group});
  return rev.is_number_integer() ? rev.get<int64_t>() : -1;
}

std::string tableRevisionSql() {
  std::string sql = "CREATE TABLE IF NOT EXISTS table_revisions (name TEXT PRIMARY KEY, rev INTEGER NOT NULL);";
  for (const Group& group : kGroups) {
    sql += std::string("INSERT OR IGNORE INTO table_revisions (name, rev) VALUES ('") + group.name + "', 0);";
    for (const char* table : group.tables) {
      for (const auto& [change, suffix] : {std::pair{"INSERT", "ins"}, {"UPDATE", "upd"}, {"DELETE", "del"}}) {
        // For the table "types" and an insert this makes the trigger types_rev_ins. It fires per
        // changed row, so a statement touching three rows raises the counter by 3.
        sql += std::string("CREATE TRIGGER IF NOT EXISTS ") + table + "_rev_" + suffix + " AFTER " + change + " ON " +
               table + " BEGIN UPDATE table_revisions SET rev = rev + 1 WHERE name = '" + group.name + "'; END;";
      }
    }
  }
  return sql;
}

std::shared_ptr<const void> ReadCache::findKept(const std::string& key, int64_t revision) const {
  std::lock_guard lock(mutex_);
  const auto found = kept_.find(key);
  return found != kept_.end() && found->second.first == revision ? found->second.second : nullptr;
}

void ReadCache::keepValue(const std::string& key, int64_t revision, std::shared_ptr<const void> value) {
  std::lock_guard lock(mutex_);
  // The newer value replaces the older one under the same key; callers still holding the old
  // pointer keep it alive.
  kept_[key] = {revision, std::move(value)};
}

}  // namespace velun
