/*
 * Manages the outbox of rows waiting to be sent, the received rows parked until their table
 * exists, and the mark that shows data has moved. A sender takes entries from readOutbox, delivers
 * them and passes the same entries to settleOutbox, which reads the rows again before dropping
 * anything. Wiping and replaying run under applyGuarded, so their writes are not queued as local
 * changes.
 */
#include "core/storage/capture.hpp"

#include <map>

#include "core/storage/schema.hpp"

namespace velun {
namespace {

// The rows of one table with these ids, by id; one query however many there are.
std::map<std::string, Row> readRows(Database& db, const std::string& table, const std::vector<std::string>& ids) {
  std::map<std::string, Row> rows;
  // The table name is joined into the SQL text, so only known names get through; others yield no
  // rows.
  if (!isSyncTable(table) && !isComponentTableName(table)) return rows;
  // The ids are wrapped in an outer array so that they bind as one parameter; a bare list would be
  // taken for the parameter list itself.
  for (Row& row : db.select("SELECT * FROM " + table + " WHERE id IN (SELECT value FROM json_each(?))",
                            Json::array({Json(ids)}))) {
    if (row["id"].is_string()) rows.emplace(row["id"].get<std::string>(), std::move(row));
  }
  return rows;
}

// The ids of the entries, table by table.
std::map<std::string, std::vector<std::string>> idsByTable(const std::vector<OutboxEntry>& entries) {
  std::map<std::string, std::vector<std::string>> ids;
  for (const auto& entry : entries) ids[entry.table].push_back(entry.id);
  return ids;
}

}  // namespace

void enqueueAll(Database& db) {
  db.transaction([&] {
    for (const auto& table : SYNC_TABLES) {
      // OR IGNORE lets entries already queued stand without failing the run.
      db.execute("INSERT OR IGNORE INTO outbox (tbl, id) SELECT ?, id FROM " + table, {table});
    }
  });
}

void wipeLocal(Database& db) {
  applyGuarded(db, [&] {
    for (const auto& table : SYNC_TABLES) db.execute("DELETE FROM " + table);
    db.execute("DELETE FROM outbox");
  });
}

void parkRow(Database& db, std::string_view table, const Json& row) {
  // On a key conflict the later version replaces the parked one.
  db.execute("INSERT OR REPLACE INTO sync_parked (t, id, row) VALUES (?, ?, ?)", {table, row.value("id", Json()), row.dump()});
}

void replayParkedRows(Database& db, const std::vector<std::string>& tables,
                      const std::function<void(std::string_view table, const Json& row)>& apply) {
  // Rows are applied in the caller's table order, then by rowid. With nothing parked, the writer
  // is not taken.
  Rows parked;
  for (const auto& table : tables) {
    Rows rows = db.select("SELECT t, id, row FROM sync_parked WHERE t = ? ORDER BY rowid", {table});
    parked.insert(parked.end(), rows.begin(), rows.end());
  }
  if (parked.empty()) return;
  std::exception_ptr failure;
  applyGuarded(db, [&] {
    for (const Row& entry : parked) {
      try {
        // Applying a row and unparking it are one step, so a failure undoes that row alone.
        db.transaction([&] {
          Json row = Json::parse(entry["row"].get<std::string>());
          apply(entry["t"].get<std::string>(), row);
          db.execute("DELETE FROM sync_parked WHERE t = ? AND id = ?", {entry["t"], entry["id"]});
        });
      } catch (...) {
        // Kept until the guarded phase has committed: thrown from inside, it would roll back the
        // rows already applied.
        failure = std::current_exception();
        break;
      }
    }
  });
  if (failure) std::rethrow_exception(failure);
}

std::vector<OutboxEntry> readOutbox(Database& db, int limit) {
  // Under the writer so the entries and the rows they name are one consistent picture.
  return db.transaction([&] {
    std::vector<OutboxEntry> entries;
    for (const Row& entry : db.select("SELECT tbl, id FROM outbox LIMIT ?", {limit})) {
      entries.push_back({entry["tbl"].get<std::string>(), entry["id"].get<std::string>(), std::nullopt});
    }
    // One query per table; an entry whose row is gone keeps an empty `row`.
    for (const auto& [table, ids] : idsByTable(entries)) {
      std::map<std::string, Row> rows = readRows(db, table, ids);
      for (auto& entry : entries) {
        if (entry.table != table) continue;
        if (auto found = rows.find(entry.id); found != rows.end()) entry.row = std::move(found->second);
      }
    }
    return entries;
  });
}

void settleOutbox(Database& db, const std::vector<OutboxEntry>& delivered) {
  db.transaction([&] {
    for (const auto& [table, ids] : idsByTable(delivered)) {
      const std::map<std::string, Row> now = readRows(db, table, ids);
      std::vector<std::string> settled;
      for (const auto& entry : delivered) {
        if (entry.table != table) continue;
        const auto found = now.find(entry.id);
        // Settled when the row is absent both times or equal in full. A row edited, deleted or
        // recreated since the read stays queued. Comparing and deleting share a transaction, so no
        // write slips in between.
        const bool unchanged = found == now.end() ? !entry.row : entry.row && *entry.row == found->second;
        if (unchanged) settled.push_back(entry.id);
      }
      db.execute("DELETE FROM outbox WHERE tbl = ? AND id IN (SELECT value FROM json_each(?))", {table, Json(settled)});
    }
  });
}

std::string latestChangeMark(Database& db) {
  static const std::string query = [] {
    std::string sql = "SELECT max(";
    const char* tables[] = {"events", "messages", "documents", "hypotheses", "predictions", "items",    "types",
                            "profiles", "rules",   "prompts",  "reminders",  "measures",    "evidence", "attachments"};
    // SQLite's max over several values is null if one of them is null, so without coalesce a
    // single empty table would blank the mark.
    std::string parts;
    for (const char* table : tables) {
      if (!parts.empty()) parts += ", ";
      parts += std::string("coalesce((SELECT max(updated_at) FROM ") + table + "), '')";
    }
    return sql + parts + ") AS mark";
  }();
  Json mark = db.scalar(query);
  return mark.is_string() ? mark.get<std::string>() : std::string();
}

bool ChangeWatcher::poll(Database& db) {
  std::string mark;
  try {
    mark = latestChangeMark(db);
  } catch (const std::exception&) {
    // The remembered mark stays, so a change missed here is reported by the next poll that
    // succeeds.
    return false;
  }
  // Tests for a difference, not an increase: removing the newest row moves the mark back and
  // counts too.
  const bool changed = last_.has_value() && *last_ != mark;
  last_ = std::move(mark);
  return changed;
}

}  // namespace velun
