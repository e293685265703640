#include "core/storage/migrations.hpp"

#include <algorithm>
#include <type_traits>

#include "core/storage/migration_steps.hpp"
#include "core/storage/read_cache.hpp"
#include "core/storage/schema.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {

namespace migration_steps {

std::string syncTableSql(std::string_view name, std::string_view columns, std::string_view constraints) {
  std::string sql = "CREATE TABLE IF NOT EXISTS ";
  sql.append(name).append(" (").append(columns).append(", ").append(SYNC_COLUMNS_SQL);
  if (!constraints.empty()) sql.append(", ").append(constraints);
  return sql + ")";
}

std::string addColumnsSql(std::string_view table, std::initializer_list<std::string_view> columns) {
  std::string sql;
  for (std::string_view column : columns) {
    sql.append("ALTER TABLE ").append(table).append(" ADD COLUMN ").append(column).append(";\n");
  }
  return sql;
}

std::string settingDeviceId(Database& db) {
  const Json value = db.scalar("SELECT value FROM settings WHERE key = 'device_id'");
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace migration_steps

const std::vector<MigrationStep>& migrations() {
  // Built on first use: the steps read the table lists of schema.cpp, which other files initialise.
  static const std::vector<MigrationStep> steps = [] {
    std::vector<MigrationStep> list;
    migration_steps::appendEarlySteps(list);
    migration_steps::appendLateSteps(list);
    return list;
  }();
  return steps;
}

int runMigrations(Database& db, const Clock& clock, std::optional<int> stopAfter) {
  // Nobody else writes while the schema changes under them.
  Database::WriterScope writer(db);
  db.execute("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
  int version = 0;
  if (auto row = db.selectOne("SELECT version FROM schema_version")) {
    version = (*row)["version"].get<int>();
  } else {
    db.execute("INSERT INTO schema_version (version) VALUES (0)");
  }

  const auto& steps = migrations();
  int last = static_cast<int>(steps.size());
  if (stopAfter) last = std::min(last, *stopAfter);
  for (int index = version; index < last; ++index) {
    // Several statements of a step cannot be repeated (ADD COLUMN, the types rebuild), so a step either
    // lands whole together with its version or not at all, and the next start can simply run it again.
    db.transaction([&] {
      for (const MigrationElement& element : steps[static_cast<size_t>(index)].elements) {
        std::visit(
            [&](const auto& body) {
              if constexpr (std::is_same_v<std::decay_t<decltype(body)>, std::string>) {
                db.executeScript(body);
              } else {
                body(db, clock);
              }
            },
            element);
      }
      db.execute("UPDATE schema_version SET version = ?", Json::array({index + 1}));
    });
    version = index + 1;
  }
  if (version == static_cast<int>(steps.size())) {
    // Outside the numbered steps, so the file's version stays what every build of the diary expects:
    // "current version" lookups check for a newer row by `supersedes` for every record they read,
    // the chat looks up the records of every message it shows, and every turn finds the latest
    // session mark among all messages. Stored times carry their own offsets, so periods are asked for
    // by instant: the index on julianday(at) serves those ranges in time order.
    db.execute("CREATE INDEX IF NOT EXISTS events_supersedes ON events (supersedes)");
    db.execute("CREATE INDEX IF NOT EXISTS events_instant ON events (julianday(at))");
    // Lets the program's types, read before every view and turn, be kept until they change.
    db.executeScript(tableRevisionSql());
    // A local edit must win over the version it replaces on every device, whatever this device's clock says.
    db.executeScript(stampTriggersSql());
    // What the assistant's writing calls answered, per reply, so a reply parsed again after a failed turn
    // (also after a restart) is not written twice. Bookkeeping of this device's turns: never synchronised.
    db.execute(
        "CREATE TABLE IF NOT EXISTS tool_results (message_id TEXT NOT NULL, call_key TEXT NOT NULL, name TEXT NOT NULL, "
        "call_id TEXT, result TEXT NOT NULL, at TEXT NOT NULL, PRIMARY KEY (message_id, call_key))");
    // Every writer (the page, the local API, the tools, an import, code not yet written) meets the same limits.
    installTextLimitTriggers(db);
    db.execute("CREATE INDEX IF NOT EXISTS events_message ON events (message_id)");
    db.execute("CREATE INDEX IF NOT EXISTS messages_marks ON messages (profile_id, at) WHERE role = 'session'");
    // The documents list filters files by their test mark, a column stored after the file's data: from
    // the index, a megabyte photo is not read to learn it. Scans are found by the file they came from.
    db.execute("CREATE INDEX IF NOT EXISTS attachments_listed ON attachments (profile_id, deleted, is_test)");
    db.execute("CREATE INDEX IF NOT EXISTS documents_attachment ON documents (attachment_id)");
  }
  return version;
}

}  // namespace velun
