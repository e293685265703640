/*
 * Decides what a row from another device does to the copy held here, and writes the result.
 * applyReceivedRow screens the table, settles prompt codes, then takes one of three paths: merging
 * into a reminder already present, inserting a revision if absent, or an upsert guarded by the
 * stamp. wouldChange weighs similar rules without writing, so a change to one usually needs its
 * match in the other. Both read column lists through ColumnCache, whose mutex covers its map but
 * not the database query.
 */
#include "core/sync/apply_row.hpp"

#include <algorithm>

#include "core/common/time.hpp"
#include "core/storage/capture.hpp"
#include "core/storage/schema.hpp"

namespace velun {
namespace {

std::string quoted(const std::string& column) { return "\"" + column + "\""; }

bool tableExists(Database& db, const std::string& table) {
  return db.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {table}) != 0;
}

std::string textOf(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// Whether stamp (a_at, a_dev) beats (b_at, b_dev): later time, or the same time and a greater device.
bool newerStamp(const Json& a_at, const Json& a_dev, const Json& b_at, const Json& b_dev) {
  auto a = parseIsoTime(textOf(a_at));
  auto b = parseIsoTime(textOf(b_at));
  // Equal times, or two unreadable ones, fall through to the device comparison. That one is
  // strict, so a row never beats a copy with the same stamp.
  if (a && b && *a != *b) return *a > *b;
  if (a && !b) return true;
  if (!a && b) return false;
  return textOf(a_dev) > textOf(b_dev);
}

// The later of two time texts; the first on a tie; a missing or unreadable value loses.
Json laterTime(const Json& first, const Json& second) {
  auto a = parseIsoTime(textOf(first));
  auto b = parseIsoTime(textOf(second));
  if (!a) return b ? second : first;
  if (!b) return first;
  return *b > *a ? second : first;
}

bool isFinal(const Json& row) {
  const Json deleted = row.value("deleted", Json(0));
  const std::string status = textOf(row.value("status", Json()));
  return (deleted.is_number() && deleted.get<double>() == 1) || status == "done" || status == "cancelled";
}

// A prompt code is unique per program: the smaller id keeps it, the other is renamed and deleted.
void settlePromptCode(Database& db, Json& row) {
  if (!row.contains("code") || !row["code"].is_string() || !row.contains("profile_id") || !row["profile_id"].is_string()) {
    return;
  }
  const std::string code = row["code"];
  // A '#' marks a code that was already renamed, so it does not get a second suffix.
  if (code.find('#') != std::string::npos) return;
  const std::string incoming_id = textOf(row["id"]);
  auto other = db.selectOne("SELECT id FROM prompts WHERE profile_id = ? AND code = ? AND id <> ?",
                            {row["profile_id"], code, incoming_id});
  if (!other) return;
  const std::string local_id = (*other)["id"];
  // Comparing ids rather than arrival order makes both devices pick the same keeper. For the code
  // "plan", id "a1" keeps it and id "b7c1d2e3f4" ends as "plan#b7c1d2e3" on either side.
  if (incoming_id < local_id) {
    // The local row has to give up the code before the incoming row is written with it.
    db.execute("UPDATE prompts SET code = ?, deleted = 1 WHERE id = ?", {code + "#" + local_id.substr(0, 8), local_id});
  } else {
    row["code"] = code + "#" + incoming_id.substr(0, 8);
    row["deleted"] = 1;
  }
}

}  // namespace

std::vector<std::string> ColumnCache::columnsOf(Database& db, const std::string& table) {
  {
    std::lock_guard lock(mutex_);
    if (auto found = columns_.find(table); found != columns_.end()) return found->second;
  }
  // The lock is not held during the query, so two callers may both read the schema; the later one
  // stores its list over the first.
  std::vector<std::string> names;
  for (const Row& column : db.select("SELECT name FROM pragma_table_info(?)", {table})) names.push_back(column["name"]);
  // A component's table can gain columns while the application runs: only built-in lists are kept,
  // or values of a new column would be dropped from every row received later.
  const bool built_in = std::find(SYNC_TABLES.begin(), SYNC_TABLES.end(), table) != SYNC_TABLES.end();
  if (!names.empty() && built_in) {
    std::lock_guard lock(mutex_);
    columns_[table] = names;
  }
  return names;
}

void ColumnCache::clear() {
  std::lock_guard lock(mutex_);
  columns_.clear();
}

Json mergeReminder(const Json& local, const Json& incoming) {
  const bool incoming_wins = newerStamp(incoming.value("updated_at", Json()), incoming.value("device_id", Json()),
                                        local.value("updated_at", Json()), local.value("device_id", Json()));
  Json merged = local;
  // Fields the incoming row does not carry keep their local values.
  if (incoming_wins) {
    for (const auto& [key, value] : incoming.items()) merged[key] = value;
  }
  const bool local_final = isFinal(local);
  const bool incoming_final = isFinal(incoming);
  // When just one side is final, its status and deleted mark override the stamp: a local "done"
  // from 10:00 survives an incoming open row from 10:05, while repeat still comes from the
  // incoming row.
  if (local_final != incoming_final) {
    const Json& final_row = local_final ? local : incoming;
    merged["status"] = final_row.value("status", Json());
    merged["deleted"] = final_row.value("deleted", Json(0));
  }
  merged["ack_at"] = laterTime(local.value("ack_at", Json()), incoming.value("ack_at", Json()));
  merged["fired_at"] = laterTime(local.value("fired_at", Json()), incoming.value("fired_at", Json()));
  const Json repeat = merged.contains("repeat") && merged["repeat"].is_string() ? merged["repeat"] : local.value("repeat", Json());
  // A daily reminder keeps the later "at" whichever row won; for other reminders it follows the
  // winning row.
  if (repeat == "daily") merged["at"] = laterTime(local.value("at", Json()), incoming.value("at", Json()));
  return merged;
}

bool wouldChange(Database& db, ColumnCache& cache, std::string_view table_name, const Json& row) {
  if (!row.is_object() || !row.contains("id") || row["id"].is_null()) return false;
  const std::string table(table_name);
  // True wherever there is no local copy to compare with, which leaves the decision to
  // applyReceivedRow.
  if (!isSyncTable(table) && (!isComponentTableName(table) || !tableExists(db, table))) return true;
  if (cache.columnsOf(db, table).empty()) return true;
  // A table name cannot be bound as a parameter, so the checks above must come before it is joined
  // into the SQL.
  const auto local = db.selectOne("SELECT * FROM " + table + " WHERE id = ?", {row["id"]});
  if (!local) return true;
  if (std::find(REVISION_TABLES.begin(), REVISION_TABLES.end(), table) != REVISION_TABLES.end()) return false;
  if (table == "reminders") {
    const Json merged = mergeReminder(*local, row);
    // Walks the local columns, so an incoming field that has no column here does not count as a
    // change.
    for (const auto& [column, value] : local->items()) {
      if (merged.value(column, Json()) != value) return true;
    }
    return false;
  }
  return newerStamp(row.value("updated_at", Json()), row.value("device_id", Json()), local->value("updated_at", Json()),
                    local->value("device_id", Json()));
}

bool applyReceivedRow(Database& db, ColumnCache& cache, std::string_view table_name, Json row) {
  if (!row.is_object() || !row.contains("id") || row["id"].is_null()) return false;
  const std::string table(table_name);
  if (!isSyncTable(table)) {
    if (!isComponentTableName(table)) return false;
    if (!tableExists(db, table)) {
      parkRow(db, table, row);
      return true;
    }
  }
  // Runs before any write because it may change the code and deleted mark in this function's own
  // copy of the row.
  if (table == "prompts") settlePromptCode(db, row);

  const std::vector<std::string> local_columns = cache.columnsOf(db, table);
  if (table == "reminders") {
    if (auto local = db.selectOne("SELECT * FROM reminders WHERE id = ?", {row["id"]})) {
      Json merged = mergeReminder(*local, row);
      std::string sets;
      Json params = Json::array();
      for (const auto& column : local_columns) {
        if (column == "id") continue;
        if (!sets.empty()) sets += ", ";
        sets += quoted(column) + " = ?";
        params.push_back(merged.value(column, Json()));
      }
      params.push_back(row["id"]);
      db.execute("UPDATE reminders SET " + sets + " WHERE id = ?", params);
      return true;
    }
  }

  std::vector<std::string> columns;
  // Columns the row lacks are left out, so an update does not touch their local values; fields
  // unknown here are dropped.
  for (const auto& column : local_columns) {
    if (row.contains(column)) columns.push_back(column);
  }
  if (std::find(columns.begin(), columns.end(), "id") == columns.end()) return false;

  std::string names, marks;
  Json params = Json::array();
  for (const auto& column : columns) {
    names += (names.empty() ? "" : ", ") + quoted(column);
    marks += marks.empty() ? "?" : ", ?";
    params.push_back(row[column]);
  }
  const bool revision = std::find(REVISION_TABLES.begin(), REVISION_TABLES.end(), table) != REVISION_TABLES.end();
  if (revision) {
    // A revision already held stays as it is, and the result is still true.
    db.execute("INSERT OR IGNORE INTO " + table + " (" + names + ") VALUES (" + marks + ")", params);
    return true;
  }
  std::string updates;
  for (const auto& column : columns) {
    if (column == "id") continue;
    updates += (updates.empty() ? "" : ", ") + quoted(column) + " = excluded." + quoted(column);
  }
  std::string sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ") ON CONFLICT(id) DO ";
  if (updates.empty()) {
    sql += "NOTHING";
  } else {
    // julianday compares moments, not text: 12:00+02:00 equals 10:00Z, and then the greater device
    // id wins. A time it cannot read gives NULL, the condition is not met, and the local row
    // stays.
    sql += "UPDATE SET " + updates + " WHERE julianday(excluded.updated_at) > julianday(" + table +
           ".updated_at) OR (julianday(excluded.updated_at) = julianday(" + table +
           ".updated_at) AND excluded.device_id > " + table + ".device_id)";
  }
  db.execute(sql, params);
  return true;
}

}  // namespace velun
