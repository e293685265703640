/*
 * Writes and soft-deletes journal records. An insert checks the given row, lets the computed
 * fields be filled, and then, in one transaction, stores the row, sets its test mark and runs the
 * after-insert hook. A failing hook does not cost the record, because the hook runs in a nested
 * transaction of its own. A delete follows the supersedes links back from the given record and
 * marks the whole run of versions with one stamp.
 */
#include "core/journal/events_write.hpp"

#include <set>

#include "core/common/ids.hpp"
#include "core/journal/computed_fields.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/types.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

// A missing key, null or text counts as false; a nonzero number counts as true.
bool truthy(const Json& record, const char* key) {
  if (!record.contains(key)) return false;
  const Json& value = record[key];
  return value.is_boolean() ? value.get<bool>() : value.is_number() && value.get<double>() != 0;
}

Json orNull(const Json& record, const char* key) {
  return record.contains(key) && !record[key].is_null() ? record[key] : Json();
}

// Unique codes in their first order; an empty list is stored as null.
Json assumedList(const Json& given) {
  // Entries that are not strings are dropped, and the result is JSON text for the column:
  // ["at","amount","at"] is stored as ["at","amount"].
  if (!given.is_array()) return nullptr;
  Json unique = Json::array();
  std::set<std::string> seen;
  for (const Json& code : given) {
    if (code.is_string() && seen.insert(code.get<std::string>()).second) unique.push_back(code);
  }
  return unique.empty() ? Json() : Json(unique.dump());
}

// A numeric `value` in the record wins. Otherwise the type's main field is read from `data` and
// parsed, so "1 200,5" there gives 1200.5. An unknown type, a type without a main field or an
// unreadable entry gives null.
Json mainValue(const Repository& repo, const Json& record) {
  if (record.contains("value") && record["value"].is_number()) return record["value"];
  auto type = loadType(repo, record.value("type_id", std::string()));
  if (!type || !record.contains("data") || !record["data"].is_object()) return nullptr;
  const std::string main = (*type).value("main_field", Json()).is_string() ? (*type)["main_field"].get<std::string>() : "";
  if (main.empty() || !record["data"].contains(main)) return nullptr;
  auto number = parseNumber(record["data"][main]);
  return number ? Json(*number) : Json();
}

}  // namespace

std::string insertEvent(Repository& repo, Json record) {
  checkStoredRow("events", record);
  // Must come before `data` and mainValue are read below, so that a computed main field can still
  // supply `value`.
  record = computeFields(repo, std::move(record));
  const std::string id = newId();
  const Stamp stamp = repo.sync();
  const Json data = record.contains("data") && record["data"].is_object() ? record["data"] : Json::object();
  // Stays unset when the record says nothing, which markTest must be able to tell apart from an
  // explicit false.
  std::optional<bool> explicit_test;
  if (record.contains("is_test") && !record["is_test"].is_null()) {
    explicit_test = record["is_test"].is_boolean() ? record["is_test"].get<bool>() : record["is_test"] != 0;
  }
  repo.db().transaction([&] {
    repo.db().execute(
        "INSERT INTO events (id, type_id, item_id, at, at_approx, amount, amount_unit, value, data, note, message_id, "
        "quote, attachment_id, created_by, supersedes, updated_at, device_id, at_from, assumed, origin) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, record.value("type_id", std::string()), orNull(record, "item_id"),
         record.value("at", repo.nowIso()), truthy(record, "at_approx"),
         orNull(record, "amount"), orNull(record, "amount_unit"), mainValue(repo, record), data.dump(),
         orNull(record, "note"), orNull(record, "message_id"), orNull(record, "quote"), orNull(record, "attachment_id"),
         record.value("created_by", std::string("ai")), orNull(record, "supersedes"), stamp.updated_at,
         stamp.device_id, orNull(record, "at_from"), assumedList(record.value("assumed", Json())),
         orNull(record, "origin")});
    repo.markTest("events", id, explicit_test);
    // In the record's own transaction: what it closes lands with it, and the hook reads through the writer.
    if (repo.shared().hooks.afterEventInsert) {
      // The closed list lives in memory, where a rollback does not reach it; its length is kept so
      // that entries added by a failed hook can be cut off.
      const size_t closed_before = repo.autoClosed().size();
      try {
        repo.db().transaction([&] {
          // Read back after markTest, so the hook sees the row as stored, with its id and test
          // mark.
          if (auto row = repo.db().selectOne("SELECT * FROM events WHERE id = ?", {id})) {
            repo.shared().hooks.afterEventInsert(repo, *row);
          }
        });
      } catch (const std::exception&) {
        // The record matters more than what it would have closed; the hook's own writes are undone.
        repo.autoClosed().resize(closed_before);
      }
    }
  });
  return id;
}

int deleteEvent(Repository& repo, std::string_view id) {
  return repo.db().transaction([&] {
    std::vector<std::string> chain;
    std::set<std::string> seen;
    Json next = std::string(id);
    // If C corrects B and B corrects A, deleting C takes all three and yields 3, while deleting B
    // takes B and A and leaves C. The walk stops at a missing or already deleted row, and `seen`
    // ends it if the links form a loop. An unknown id yields 0.
    while (next.is_string() && seen.insert(next.get<std::string>()).second) {
      auto row = repo.db().selectOne("SELECT id, supersedes FROM events WHERE id = ? AND deleted = 0", {next});
      if (!row) break;
      chain.push_back((*row)["id"]);
      next = (*row)["supersedes"];
    }
    const Stamp stamp = repo.sync();
    for (const auto& row_id : chain) {
      repo.db().execute("UPDATE events SET deleted = 1, updated_at = ?, device_id = ? WHERE id = ?",
                        {stamp.updated_at, stamp.device_id, row_id});
    }
    return static_cast<int>(chain.size());
  });
}

}  // namespace velun
