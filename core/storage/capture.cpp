#include "core/storage/capture.hpp"

#include "core/storage/schema.hpp"

namespace velun {
namespace {

std::optional<Row> readRow(Database& db, const std::string& table, const std::string& id) {
  if (!isSyncTable(table) && !isComponentTableName(table)) return std::nullopt;
  return db.selectOne("SELECT * FROM " + table + " WHERE id = ?", {id});
}

}  // namespace

void enqueueAll(Database& db) {
  db.transaction([&] {
    for (const auto& table : SYNC_TABLES) {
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
  db.execute("INSERT OR REPLACE INTO sync_parked (t, id, row) VALUES (?, ?, ?)", {table, row.value("id", Json()), row.dump()});
}

void replayParkedRows(Database& db, const std::vector<std::string>& tables,
                      const std::function<void(std::string_view table, const Json& row)>& apply) {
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
        db.transaction([&] {
          Json row = Json::parse(entry["row"].get<std::string>());
          apply(entry["t"].get<std::string>(), row);
          db.execute("DELETE FROM sync_parked WHERE t = ? AND id = ?", {entry["t"], entry["id"]});
        });
      } catch (...) {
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
      OutboxEntry item{entry["tbl"].get<std::string>(), entry["id"].get<std::string>(), std::nullopt};
      item.row = readRow(db, item.table, item.id);
      entries.push_back(std::move(item));
    }
    return entries;
  });
}

void settleOutbox(Database& db, const std::vector<OutboxEntry>& delivered) {
  db.transaction([&] {
    for (const auto& entry : delivered) {
      if (readRow(db, entry.table, entry.id) != entry.row) continue;
      db.execute("DELETE FROM outbox WHERE tbl = ? AND id = ?", {entry.table, entry.id});
    }
  });
}

std::string latestChangeMark(Database& db) {
  static const std::string query = [] {
    std::string sql = "SELECT max(";
    const char* tables[] = {"events", "messages", "documents", "hypotheses", "predictions", "items",    "types",
                            "profiles", "rules",   "prompts",  "reminders",  "measures",    "evidence", "attachments"};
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
    return false;
  }
  const bool changed = last_.has_value() && *last_ != mark;
  last_ = std::move(mark);
  return changed;
}

}  // namespace velun
