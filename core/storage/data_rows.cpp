/*
 * Stores JSON text under an id, taking one stamp that the update or the insert then shares.
 */
#include "core/storage/data_rows.hpp"

#include <stdexcept>

namespace velun {

Stamp writeDataRow(Repository& repo, std::string_view table, std::string_view id, const std::string& data) {
  // Placeholders cannot carry a table name, so it is spliced into the SQL; only these two get
  // through.
  if (table != "person" && table != "shared_settings") throw std::invalid_argument("не таблица данных: " + std::string(table));
  const std::string name(table);
  const Stamp stamp = repo.sync();
  // One transaction, so no other writer can insert this id between the two statements.
  repo.db().transaction([&] {
    if (repo.db().execute("UPDATE " + name + " SET data = ?, updated_at = ?, device_id = ?, deleted = 0 WHERE id = ?",
                          {data, stamp.updated_at, stamp.device_id, id}) == 0) {
      repo.db().execute("INSERT INTO " + name + " (id, data, updated_at, device_id, deleted) VALUES (?, ?, ?, ?, 0)",
                        {id, data, stamp.updated_at, stamp.device_id});
    }
  });
  return stamp;
}

}  // namespace velun
