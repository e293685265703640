/*
 * Finds and lists dictionary items, leaving out deleted ones. Lookup by name works within one type
 * and compares in C++, while the other queries do their matching and ordering in SQL. Every row
 * returned has gone through parsedItem, so callers can rely on `data` being an object and
 * `aliases` an array.
 */
#include "core/common/text.hpp"
#include "core/journal/items.hpp"

namespace velun {

std::optional<Row> findItem(const Repository& repo, std::string_view type_id, std::string_view name) {
  const std::string wanted = normalizeText(name);
  // A name that normalizes to nothing matches no item, and the query is skipped.
  if (wanted.empty()) return std::nullopt;
  // Names are few per type; comparing here keeps "ё"/"е" and Cyrillic case, which SQL would not.
  for (Row& row : repo.db().select("SELECT * FROM items WHERE type_id = ? AND deleted = 0 ORDER BY rowid", {type_id})) {
    Row item = parsedItem(std::move(row));
    if (item["name"].is_string() && normalizeText(item["name"].get<std::string>()) == wanted) return item;
    // Items are tried in rowid order, name before aliases within each item. An alias of an earlier
    // item therefore wins over the same name on a later one.
    for (const Json& alias : item["aliases"]) {
      if (alias.is_string() && normalizeText(alias.get<std::string>()) == wanted) return item;
    }
  }
  return std::nullopt;
}

std::optional<Row> findProgramItem(const Repository& repo, std::string_view id) {
  // Joining the type ties the id to the current program and hides items whose type was deleted.
  auto item = repo.db().selectOne(
      "SELECT i.* FROM items i JOIN types t ON t.id = i.type_id "
      "WHERE i.id = ? AND i.deleted = 0 AND t.profile_id = ? AND t.deleted = 0",
      {id, repo.profileId()});
  if (!item) return std::nullopt;
  return parsedItem(std::move(*item));
}

Rows itemsOfType(const Repository& repo, std::string_view type_id) {
  // SQLite fills a bare column next to max() from the row that holds the maximum: the latest record's time.
  Rows rows = repo.db().select(
      "SELECT i.*, coalesce(u.uses, 0) AS uses, u.last_at AS last_at FROM items i "
      "LEFT JOIN (SELECT item_id, count(*) AS uses, max(julianday(at)) AS last_day, at AS last_at "
      "           FROM cur_events WHERE type_id = ? AND is_test = 0 AND item_id IS NOT NULL GROUP BY item_id) u "
      "ON u.item_id = i.id "
      "WHERE i.type_id = ? AND i.deleted = 0 "
      "ORDER BY u.last_day IS NULL, u.last_day DESC, i.name, i.rowid",
      {type_id, type_id});
  for (Row& row : rows) row = parsedItem(std::move(row));
  return rows;
}

Rows listItems(const Repository& repo) {
  Rows rows = repo.db().select(
      "SELECT i.*, t.name AS type_name, t.code AS type_code FROM items i JOIN types t ON t.id = i.type_id "
      "WHERE t.profile_id = ? AND t.deleted = 0 AND i.deleted = 0 ORDER BY t.sort, t.rowid, i.name, i.rowid",
      {repo.profileId()});
  for (Row& row : rows) row = parsedItem(std::move(row));
  return rows;
}

}  // namespace velun
