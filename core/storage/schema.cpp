/*
 * Defines which tables take part in sync and builds the SQL triggers that support it. Capture
 * triggers queue the ids of locally changed rows in the outbox, and stamp triggers keep a row's
 * change time moving forward. Both stand still while sync_flag.applying is set, so received rows
 * are neither queued again nor restamped. Names are checked before they enter the SQL text.
 */
#include "core/storage/schema.hpp"

#include <algorithm>
#include <stdexcept>

namespace velun {

const std::vector<std::string> CORE_SYNC_TABLES = {
    "profiles", "types",  "type_fields", "items",   "events",  "messages",     "hypotheses", "predictions",
    "evidence", "rules",  "documents",   "prompts", "reports", "publications", "attachments"};

const std::vector<std::string> REVISION_TABLES = {"document_revisions", "prompt_revisions"};

// Built from the two lists above, so it must stay below them: globals in one source file are
// initialised in order of definition.
const std::vector<std::string> SYNC_TABLES = [] {
  std::vector<std::string> tables = CORE_SYNC_TABLES;
  for (const char* table : {"reminders", "measures", "type_proposals", "person", "components", "shared_settings", "goals"}) {
    tables.emplace_back(table);
  }
  tables.insert(tables.end(), REVISION_TABLES.begin(), REVISION_TABLES.end());
  return tables;
}();

bool isSyncTable(std::string_view table) {
  return std::find(SYNC_TABLES.begin(), SYNC_TABLES.end(), table) != SYNC_TABLES.end();
}

// The shortest name that passes is "c_a_b", hence the size check of 5. In "c_food_log_old" the
// component is "food" and the rest, underscores included, is the table part; "c_food" and
// "c_food_" both fail.
bool isComponentTableName(std::string_view table) {
  // c_ [a-z][a-z0-9]* _ [a-z0-9_]+
  if (table.size() < 5 || table.substr(0, 2) != "c_") return false;
  size_t pos = 2;
  if (table[pos] < 'a' || table[pos] > 'z') return false;
  ++pos;
  while (pos < table.size() && ((table[pos] >= 'a' && table[pos] <= 'z') || (table[pos] >= '0' && table[pos] <= '9'))) {
    ++pos;
  }
  if (pos >= table.size() || table[pos] != '_') return false;
  ++pos;
  if (pos >= table.size()) return false;
  return std::all_of(table.begin() + static_cast<std::ptrdiff_t>(pos), table.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// There is no trigger for DELETE: a soft deletion is an update and gets queued, while a row
// removed outright leaves nothing in the outbox.
std::string captureTriggersSql(std::string_view table) {
  if (!isSyncTable(table) && !isComponentTableName(table)) {
    throw std::invalid_argument("таблица не синхронизируется: " + std::string(table));
  }
  const std::string name(table);
  auto trigger = [&](const char* suffix, const char* event) {
    return "CREATE TRIGGER IF NOT EXISTS " + name + suffix + " AFTER " + event + " ON " + name +
           " WHEN (SELECT applying FROM sync_flag) = 0 BEGIN INSERT OR IGNORE INTO outbox (tbl, id) VALUES ('" + name +
           "', NEW.id); END;\n";
  };
  return trigger("_out_ins", "INSERT") + trigger("_out_upd", "UPDATE");
}

std::string stampTriggerSql(std::string_view table) {
  // Revision tables pass isSyncTable, so they have to be refused separately.
  const bool revision = std::find(REVISION_TABLES.begin(), REVISION_TABLES.end(), table) != REVISION_TABLES.end();
  if (revision || (!isSyncTable(table) && !isComponentTableName(table))) {
    throw std::invalid_argument("у таблицы нет отметки изменения: " + std::string(table));
  }
  const std::string name(table);
  // The offset of the written stamp when it has the local form, else of the old one, else UTC.
  const std::string d = "[0-9]";
  // The pattern fits 2024-05-01T12:00:00.000+03:00. The date and time take 23 characters, which is
  // why the offset is cut from position 24.
  const std::string local_form = " GLOB '" + d + d + d + d + "-" + d + d + "-" + d + d + "T" + d + d + ":" + d + d + ":" + d + d +
                                 "." + d + d + d + "[+-]" + d + d + ":" + d + d + "'";
  const std::string offset = "(CASE WHEN NEW.updated_at" + local_form + " THEN substr(NEW.updated_at, 24) WHEN OLD.updated_at" +
                             local_form + " THEN substr(OLD.updated_at, 24) ELSE '+00:00' END)";
  // The offset as signed minutes: "+03:00" gives 180 and "-05:30" gives -(5 * 60 + 30) = -330.
  const std::string minutes = "(CASE WHEN substr(" + offset + ", 1, 1) = '-' THEN -1 ELSE 1 END * (CAST(substr(" + offset +
                              ", 2, 2) AS INTEGER) * 60 + CAST(substr(" + offset + ", 5, 2) AS INTEGER)))";
  // SQLite keeps times as whole milliseconds, so "+0.001 seconds" is exact.
  const std::string later = "strftime('%Y-%m-%dT%H:%M:%f', OLD.updated_at, '+0.001 seconds', printf('%+d minutes', " +
                            minutes + ")) || " + offset;
  // Say the old stamp is 12:00:00.000+00:00 and the written one 14:59:00.000+03:00, which is 11:59
  // UTC. The old time plus a millisecond, moved by 180 minutes, gives 15:00:00.001+03:00. The
  // repaired stamp is later than the written one, so the inner update does not meet the condition
  // again. A row whose old stamp cannot be read as a time is left as written.
  return "CREATE TRIGGER IF NOT EXISTS " + name + "_stamp AFTER UPDATE OF updated_at ON " + name +
         " WHEN (SELECT applying FROM sync_flag) = 0 AND julianday(OLD.updated_at) IS NOT NULL AND "
         "(julianday(NEW.updated_at) IS NULL OR julianday(NEW.updated_at) <= julianday(OLD.updated_at)) BEGIN UPDATE " +
         name + " SET updated_at = " + later + " WHERE id = NEW.id; END;\n";
}

std::string stampTriggersSql() {
  // True when the old time is later than the new one. A new NULL counts as -1, so clearing a time
  // that was set is undone; an old NULL makes the comparison NULL, and the new value stands.
  auto kept = [](const std::string& column) {
    return "julianday(OLD." + column + ") > coalesce(julianday(NEW." + column + "), -1)";
  };
  // Each of the two times is decided on its own, so one write can move fired_at forward while its
  // earlier ack_at is replaced by the old value.
  std::string sql =
      "CREATE TRIGGER IF NOT EXISTS reminders_times AFTER UPDATE OF ack_at, fired_at ON reminders "
      "WHEN (SELECT applying FROM sync_flag) = 0 AND (" + kept("ack_at") + " OR " + kept("fired_at") +
      ") BEGIN UPDATE reminders SET ack_at = CASE WHEN " + kept("ack_at") + " THEN OLD.ack_at ELSE NEW.ack_at END, "
      "fired_at = CASE WHEN " + kept("fired_at") + " THEN OLD.fired_at ELSE NEW.fired_at END WHERE id = NEW.id; END;\n";
  for (const std::string& table : SYNC_TABLES) {
    // stampTriggerSql throws for revision tables, so they are left out here.
    if (std::find(REVISION_TABLES.begin(), REVISION_TABLES.end(), table) == REVISION_TABLES.end()) {
      sql += stampTriggerSql(table);
    }
  }
  return sql;
}

}  // namespace velun
