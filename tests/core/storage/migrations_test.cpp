/*
 * Checks that the migration chain ends in one exact schema, whether it starts from nothing or from
 * an older version, and that rows written under old versions are converted properly. Upgrade tests
 * stop the chain at a version, insert rows by SQL, clear or account for the outbox, and let
 * upgrade() run the rest. The result is compared as a readable description, as stored SQL against
 * a fresh database, and row by row. The outbox shows which rows a step really touched. Later tests
 * cover repeated runs and rollback after a failing step.
 */
#include "core/storage/migrations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/common/time.hpp"
#include "core/storage/schema.hpp"
#include "support/temp_dir.hpp"

namespace velun {
namespace {

using Lines = std::vector<std::string>;

// The fixed clock's time, in the same UTC form that the migrations store, so a row stamped by a
// step can be compared directly.
const char* const NOW = "2025-03-01T05:05:00.000Z";
// Given to rows before an upgrade. As it differs from NOW, an unchanged stamp shows that no step
// restamped the row.
const char* const OLD = "2024-01-01T00:00:00.000Z";
// Must match the column text built by columnText character for character, because describeSchema
// searches for it as a plain substring.
const std::string SYNC = "updated_at TEXT NOT NULL, device_id TEXT NOT NULL DEFAULT '', deleted INTEGER NOT NULL DEFAULT 0";

// The final schema, one line per object. Columns read: name, type, NOT NULL, DEFAULT, PK (PK2 = second key
// column); SYNC stands for the three sync columns in their order. Capture triggers are added below.
const Lines EXPECTED_SCHEMA = {
    "table settings(key TEXT PK, value TEXT)",
    "table schema_version(version INTEGER NOT NULL)",
    "table profiles(id TEXT PK, name TEXT NOT NULL, description TEXT, template TEXT, SYNC, main_chart TEXT, "
    "quick_templates TEXT)",
    "table types(id TEXT PK, profile_id TEXT NOT NULL, code TEXT NOT NULL, name TEXT NOT NULL, "
    "has_items INTEGER NOT NULL DEFAULT 0, main_field TEXT, threshold_rel REAL, threshold_abs REAL, "
    "aggregate TEXT NOT NULL DEFAULT 'none', grp TEXT, in_filter INTEGER NOT NULL DEFAULT 1, "
    "status TEXT NOT NULL DEFAULT 'active', created_by TEXT NOT NULL DEFAULT 'user', sort INTEGER NOT NULL DEFAULT 0, "
    "SYNC, in_all INTEGER NOT NULL DEFAULT 1, component TEXT, chart TEXT, band_low REAL, band_high REAL, hint TEXT, "
    "combine INTEGER NOT NULL DEFAULT 0)",
    "unique types(profile_id, code)",
    "table type_fields(id TEXT PK, type_id TEXT NOT NULL, code TEXT NOT NULL, name TEXT NOT NULL, kind TEXT NOT NULL, "
    "unit TEXT, options TEXT, from_item INTEGER NOT NULL DEFAULT 0, required INTEGER NOT NULL DEFAULT 0, "
    "sort INTEGER NOT NULL DEFAULT 0, created_by TEXT NOT NULL DEFAULT 'user', SYNC, hidden INTEGER NOT NULL DEFAULT 0, "
    "formula TEXT, in_journal INTEGER, short TEXT)",
    "index type_fields_type ON type_fields(type_id)",
    "table items(id TEXT PK, type_id TEXT NOT NULL, name TEXT NOT NULL, aliases TEXT, basis_amount REAL, "
    "basis_unit TEXT, data TEXT, source TEXT, created_by TEXT NOT NULL DEFAULT 'user', SYNC, portion_name TEXT, "
    "portion_amount REAL, portion_unit TEXT)",
    "index items_type ON items(type_id)",
    "table events(id TEXT PK, type_id TEXT NOT NULL, item_id TEXT, at TEXT NOT NULL, "
    "at_approx INTEGER NOT NULL DEFAULT 0, amount REAL, amount_unit TEXT, value REAL, data TEXT, note TEXT, "
    "message_id TEXT, quote TEXT, attachment_id TEXT, created_by TEXT NOT NULL DEFAULT 'ai', supersedes TEXT, SYNC, "
    "is_test INTEGER NOT NULL DEFAULT 0, at_from TEXT, assumed TEXT, origin TEXT)",
    "index events_at ON events(at)",
    "index events_type_at ON events(type_id, at)",
    "index events_message ON events(message_id)",
    "index events_supersedes ON events(supersedes)",
    "index events_instant ON events(expression)",
    "table messages(id TEXT PK, role TEXT NOT NULL, text TEXT NOT NULL, at TEXT NOT NULL, model TEXT, cost REAL, "
    "usage TEXT, SYNC, profile_id TEXT, is_test INTEGER NOT NULL DEFAULT 0, parse_status TEXT, parse_error TEXT, "
    "parsed_at TEXT, parsed_by TEXT)",
    "index messages_at ON messages(at)",
    "index messages_marks ON messages(profile_id, at)",
    "index attachments_listed ON attachments(profile_id, deleted, is_test)",
    "index documents_attachment ON documents(attachment_id)",
    "index messages_profile ON messages(profile_id, at)",
    "table attachments(id TEXT PK, kind TEXT, mime TEXT, file TEXT, sha256 TEXT, doc_date TEXT, title TEXT, "
    "recognized TEXT, status TEXT NOT NULL DEFAULT 'new', SYNC, profile_id TEXT, message_id TEXT, data TEXT, "
    "size INTEGER, is_test INTEGER NOT NULL DEFAULT 0)",
    "index attachments_message ON attachments(message_id)",
    "table hypotheses(id TEXT PK, title TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'testing', "
    "author TEXT NOT NULL DEFAULT 'user', basis TEXT, closed_reason TEXT, SYNC, profile_id TEXT, "
    "is_test INTEGER NOT NULL DEFAULT 0, details TEXT, pinned INTEGER NOT NULL DEFAULT 0)",
    "table predictions(id TEXT PK, hypothesis_id TEXT, model TEXT, type_id TEXT, target_at TEXT, low REAL, high REAL, "
    "criteria TEXT, assumptions TEXT, made_at TEXT NOT NULL, message_id TEXT, outcome_event_id TEXT, result TEXT, "
    "miss_by REAL, SYNC, is_test INTEGER NOT NULL DEFAULT 0, center REAL, origin TEXT, quote TEXT, about_events TEXT, "
    "closed_note TEXT)",
    "table evidence(id TEXT PK, hypothesis_id TEXT NOT NULL, event_id TEXT, prediction_id TEXT, role TEXT NOT NULL, "
    "note TEXT, SYNC)",
    "index evidence_hyp ON evidence(hypothesis_id)",
    "table rules(id TEXT PK, text TEXT NOT NULL, since TEXT, scope TEXT, SYNC, profile_id TEXT)",
    "table documents(id TEXT PK, kind TEXT NOT NULL, title TEXT, current_rev TEXT, SYNC, profile_id TEXT, role TEXT, "
    "skeleton TEXT, attachment_id TEXT, is_test INTEGER NOT NULL DEFAULT 0)",
    "index documents_profile ON documents(profile_id, role)",
    "table document_revisions(id TEXT PK, document_id TEXT NOT NULL, body TEXT NOT NULL, author TEXT NOT NULL, "
    "reason TEXT, message_id TEXT, created_at TEXT NOT NULL, device_id TEXT NOT NULL DEFAULT '')",
    "index document_revisions_doc ON document_revisions(document_id, created_at)",
    "table prompts(id TEXT PK, profile_id TEXT NOT NULL, code TEXT NOT NULL, name TEXT, current_rev TEXT, SYNC)",
    "unique prompts(profile_id, code)",
    "table prompt_revisions(id TEXT PK, prompt_id TEXT NOT NULL, body TEXT NOT NULL, html_template TEXT, "
    "sections TEXT, author TEXT NOT NULL, reason TEXT, created_at TEXT NOT NULL, device_id TEXT NOT NULL DEFAULT '')",
    "table reports(id TEXT PK, kind TEXT NOT NULL, period_from TEXT, period_to TEXT, html TEXT, based_on TEXT, "
    "created_at TEXT NOT NULL, SYNC, profile_id TEXT)",
    "table publications(id TEXT PK, document_id TEXT NOT NULL, revision_id TEXT, url TEXT, platform TEXT, "
    "published_at TEXT, to_news INTEGER NOT NULL DEFAULT 0, news_status TEXT, SYNC)",
    "table reminders(id TEXT PK, profile_id TEXT NOT NULL, at TEXT NOT NULL, text TEXT NOT NULL, "
    "repeat TEXT NOT NULL DEFAULT 'none', status TEXT NOT NULL DEFAULT 'pending', message_id TEXT, "
    "created_by TEXT NOT NULL DEFAULT 'user', SYNC, is_test INTEGER NOT NULL DEFAULT 0, fired_at TEXT, ack_at TEXT, "
    "expects TEXT, expects_met TEXT)",
    "index reminders_at ON reminders(profile_id, status, at)",
    "table measures(id TEXT PK, profile_id TEXT NOT NULL, name TEXT NOT NULL, amount REAL NOT NULL, "
    "unit TEXT NOT NULL, verified INTEGER NOT NULL DEFAULT 0, note TEXT, SYNC)",
    "index measures_profile ON measures(profile_id)",
    "table type_proposals(id TEXT PK, profile_id TEXT NOT NULL, type_id TEXT NOT NULL, action TEXT NOT NULL, "
    "payload TEXT, reason TEXT, status TEXT NOT NULL DEFAULT 'pending', created_by TEXT NOT NULL DEFAULT 'ai', "
    "decided_at TEXT, SYNC)",
    "table stream_log(id TEXT PK, profile_id TEXT, message_id TEXT, round INTEGER, at TEXT NOT NULL, model TEXT, "
    "request TEXT, raw TEXT, text TEXT, tool_calls TEXT, finish TEXT, usage TEXT, ms INTEGER, error TEXT, note TEXT)",
    "index stream_log_at ON stream_log(at)",
    "table person(id TEXT PK, data TEXT, SYNC)",
    "table components(id TEXT PK, version TEXT NOT NULL, name TEXT NOT NULL, manifest TEXT NOT NULL, "
    "source TEXT NOT NULL DEFAULT 'builtin', enabled INTEGER NOT NULL DEFAULT 1, installed_at TEXT, SYNC, code TEXT, "
    "signature TEXT)",
    "table shared_settings(id TEXT PK, data TEXT, SYNC)",
    "table goals(id TEXT PK, profile_id TEXT NOT NULL, parent_id TEXT, title TEXT NOT NULL, kind TEXT NOT NULL, "
    "type_code TEXT NOT NULL, field TEXT, item TEXT, op TEXT, target REAL NOT NULL, start_value REAL, start_at TEXT, "
    "due_at TEXT, status TEXT NOT NULL DEFAULT 'active', note TEXT, created_by TEXT, reported_at TEXT, "
    "reported_mark TEXT, sort INTEGER NOT NULL DEFAULT 0, is_test INTEGER NOT NULL DEFAULT 0, created_at TEXT, SYNC, "
    "delta REAL, days INTEGER)",
    "index goals_profile ON goals(profile_id, status)",
    "table outbox(tbl TEXT NOT NULL PK, id TEXT NOT NULL PK2)",
    "table sync_flag(applying INTEGER NOT NULL)",
    "table sync_parked(t TEXT NOT NULL PK, id TEXT NOT NULL PK2, row TEXT NOT NULL)",
    "table table_revisions(name TEXT PK, rev INTEGER NOT NULL)",
    "table tool_results(message_id TEXT NOT NULL PK, call_key TEXT NOT NULL PK2, name TEXT NOT NULL, call_id TEXT, "
    "result TEXT NOT NULL, at TEXT NOT NULL)",
    "trigger types_rev_ins ON types",
    "trigger reminders_times ON reminders",
    "trigger types_rev_upd ON types",
    "trigger types_rev_del ON types",
    "trigger type_fields_rev_ins ON type_fields",
    "trigger type_fields_rev_upd ON type_fields",
    "trigger type_fields_rev_del ON type_fields",
    "view cur_events(id, type_id, item_id, at, at_approx, amount, amount_unit, value, data, note, message_id, quote, "
    "attachment_id, created_by, supersedes, updated_at, device_id, deleted, is_test, at_from, assumed, origin, "
    "type_code, profile_id)",
};

// The separator is added once something has been written, so an empty list gives an empty string.
std::string join(const Lines& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// Strings come back without JSON quotes and other values as JSON text: the number 33 becomes "33"
// and null becomes "null".
std::string str(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Builds one column in the notation of EXPECTED_SCHEMA. A NOT NULL integer with default 0 gives
// "deleted INTEGER NOT NULL DEFAULT 0".
std::string columnText(const Row& column) {
  std::string text = str(column["name"]) + " " + str(column["type"]);
  if (column["notnull"] == 1) text += " NOT NULL";
  if (!column["dflt_value"].is_null()) text += " DEFAULT " + str(column["dflt_value"]);
  // SQLite gives 0 for a column outside the primary key and otherwise its position in the key. In
  // outbox, tbl has 1 and reads "PK", while id has 2 and reads "PK2".
  const auto pk = column["pk"].get<int>();
  if (pk == 1) text += " PK";
  if (pk > 1) text += " PK" + std::to_string(pk);
  return text;
}

// Lists the indexed columns in key order, which matters: (profile_id, at) and (at, profile_id)
// serve different queries.
Lines indexColumns(Database& db, const Json& index) {
  Lines names;
  for (const Row& col : db.select("SELECT name FROM pragma_index_info(?) ORDER BY seqno", Json::array({index}))) {
    // SQLite reports no name for an indexed expression, as in events_instant, so a fixed word
    // stands in for it.
    names.push_back(col["name"].is_null() ? "expression" : str(col["name"]));
  }
  return names;
}

// What PRAGMA table_info and index_list say about every table, index, view and trigger, sorted.
Lines describeSchema(Database& db) {
  Lines lines;
  // Names beginning with sqlite_ belong to SQLite itself, such as the automatic indexes behind
  // keys. UNIQUE constraints are picked up separately, from the index list of their table.
  for (const Row& object : db.select("SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'")) {
    const std::string kind = str(object["type"]);
    const std::string name = str(object["name"]);
    const std::string table = str(object["tbl_name"]);
    if (kind == "table" || kind == "view") {
      Lines columns;
      // Column order is part of the comparison, so a column added at a different place by some
      // step shows up as a difference.
      for (const Row& column : db.select("SELECT * FROM pragma_table_info(?) ORDER BY cid", Json::array({name}))) {
        // For views the names are enough, as in the cur_events line of the expected schema.
        columns.push_back(kind == "view" ? str(column["name"]) : columnText(column));
      }
      std::string text = kind + " " + name + "(" + join(columns) + ")";
      // Works when the three columns stand together in this order. document_revisions has
      // device_id alone, so its line stays written out.
      if (auto at = text.find(SYNC); at != std::string::npos) text.replace(at, SYNC.size(), "SYNC");
      lines.push_back(text);
      // Origin 'u' marks indexes made by a UNIQUE constraint. Primary keys are already shown on
      // their columns, and indexes made by CREATE INDEX get a line of their own.
      for (const Row& unique : db.select("SELECT name FROM pragma_index_list(?) WHERE origin = 'u'", Json::array({name}))) {
        lines.push_back("unique " + name + "(" + join(indexColumns(db, unique["name"])) + ")");
      }
    } else if (kind == "index") {
      lines.push_back("index " + name + " ON " + table + "(" + join(indexColumns(db, object["name"])) + ")");
    } else {
      // Just triggers are left here. Their name and table are compared; the trigger bodies are
      // covered by the stored SQL instead.
      lines.push_back(kind + " " + name + " ON " + table);
    }
  }
  // The order in sqlite_master depends on the order of creation, which can differ between an
  // upgraded and a fresh database.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Tables whose texts the database itself holds to their limits.
const Lines LIMITED_TABLES = {"attachments", "document_revisions", "documents", "events", "evidence", "goals",
                              "hypotheses", "items", "measures", "messages", "person", "predictions",
                              "profiles", "prompt_revisions", "prompts", "reminders", "rules", "type_fields",
                              "type_proposals", "types"};

// Adds the triggers that follow a naming pattern to the written list, so a new synced or limited
// table needs no trigger lines by hand.
Lines expectedSchema() {
  Lines lines = EXPECTED_SCHEMA;
  for (const auto& table : LIMITED_TABLES) {
    lines.push_back("trigger " + table + "_limit_ins ON " + table);
    lines.push_back("trigger " + table + "_limit_upd ON " + table);
  }
  // Uses the program's own table list, so a table added there without its capture triggers makes
  // the schema tests fail.
  for (const auto& table : SYNC_TABLES) {
    lines.push_back("trigger " + table + "_out_ins ON " + table);
    lines.push_back("trigger " + table + "_out_upd ON " + table);
    // Tables listed as revisions get the two capture triggers but no stamp trigger.
    if (std::find(REVISION_TABLES.begin(), REVISION_TABLES.end(), table) == REVISION_TABLES.end()) {
      lines.push_back("trigger " + table + "_stamp ON " + table);
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The stored SQL of every object: equal texts mean the same schema, down to column order and defaults.
Lines schemaSql(Database& db) {
  Lines lines;
  // Automatic indexes have no SQL text, and joining a null with || would turn the whole line into
  // null, hence the coalesce.
  for (const Row& row : db.select("SELECT type || ' ' || name || ': ' || coalesce(sql, '') AS line FROM sqlite_master "
                                  "ORDER BY type, name")) {
    lines.push_back(str(row["line"]));
  }
  return lines;
}

// The whole database: schema and every row of every table.
Lines snapshot(Database& db) {
  Lines lines = schemaSql(db);
  // Includes schema_version, settings and the outbox, so a changed version number or a newly
  // queued row counts as a difference too.
  for (const Row& table : db.select("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    const std::string name = str(table["name"]);
    // A table name cannot be bound as a parameter, so it is quoted into the text. Ordering by
    // rowid needs tables that have one; a WITHOUT ROWID table would make this query fail.
    for (const Row& row : db.select("SELECT * FROM \"" + name + "\" ORDER BY rowid")) lines.push_back(name + " " + row.dump());
  }
  return lines;
}

// Reports each missing or unexpected line by itself, which is easier to read than two long lists
// that differ somewhere.
void expectSameLines(const Lines& actual, const Lines& expected) {
  const std::set<std::string> have(actual.begin(), actual.end());
  const std::set<std::string> want(expected.begin(), expected.end());
  for (const auto& line : want) EXPECT_TRUE(have.count(line)) << "missing: " << line;
  for (const auto& line : have) EXPECT_TRUE(want.count(line)) << "unexpected: " << line;
  // Sets drop repeated lines, so the sizes are compared as well: the same object listed twice
  // would otherwise pass.
  EXPECT_EQ(actual.size(), expected.size());
}

// Lists the queued rows as "table id", sorted by both. Each row appears once however often it was
// changed, because the pair is the table's primary key.
Lines outbox(Database& db) {
  Lines lines;
  for (const Row& row : db.select("SELECT tbl || ' ' || id AS line FROM outbox ORDER BY tbl, id")) {
    lines.push_back(str(row["line"]));
  }
  return lines;
}

// Gives each test its own directory and a clock fixed at NOW. Databases are opened by file name
// inside that directory, so two names in one test mean two independent databases.
class MigrationsTest : public ::testing::Test {
 protected:
  std::shared_ptr<Database> open(const std::string& name) { return Database::open(dir_.file(name)); }

  // A database migrated up to `version` only, as an older release left it.
  std::shared_ptr<Database> openAt(int version) {
    auto db = open("old.db");
    // Also confirms that the chain can stop at an intermediate version and reports the version it
    // reached.
    EXPECT_EQ(runMigrations(*db, clock_, version), version);
    return db;
  }

  Lines freshSchemaSql() {
    // A separate file, so the database under test is compared with one that never held old rows.
    // Call this once per test: a second call would reopen the same file.
    auto fresh = open("fresh.db");
    runMigrations(*fresh, clock_);
    return schemaSql(*fresh);
  }

  // Upgrades an old database and checks it ended exactly where a fresh one does.
  void upgrade(Database& db) {
    // A fatal failure leaves this helper but not the test that called it, so the checks after
    // upgrade() still run.
    ASSERT_EQ(runMigrations(db, clock_), 33);
    EXPECT_EQ(db.scalar("SELECT version FROM schema_version"), 33);
    // The two comparisons complement each other: the first checks against the hand-written list,
    // the second catches differences in SQL text that the list does not show, such as trigger
    // bodies.
    expectSameLines(describeSchema(db), expectedSchema());
    EXPECT_EQ(schemaSql(db), freshSchemaSql());
  }

  // Reads the id from settings, since the first profile's id is generated and cannot be written
  // into the tests.
  static std::string profileId(Database& db) {
    return str(db.scalar("SELECT value FROM settings WHERE key = 'current_profile_id'"));
  }

  velun::testing::TempDir dir_;
  // Migrations take their time from this clock, so a stamp equal to NOW means that a migration
  // wrote the row. Tests may move it forward between runs.
  FixedClock clock_{*parseIsoTime(NOW)};
};

TEST_F(MigrationsTest, FreshDatabaseGetsTheFinalSchemaAndTheFirstProfile) {
  auto db = open("velun.db");
  EXPECT_EQ(migrations().size(), 33u);
  ASSERT_EQ(runMigrations(*db, clock_), 33);
  // Comparing the whole result also checks that the table holds a single row, which reading one
  // value would not show.
  EXPECT_EQ(db->select("SELECT version FROM schema_version"), (Rows{{{"version", 33}}}));
  // The trigger total below rests on this number. 24 tables give 48 capture triggers, 22 of them a
  // stamp, and 7 are named in the list: 77. The 20 limited tables add two each, which makes 117.
  ASSERT_EQ(SYNC_TABLES.size(), 24u);
  expectSameLines(describeSchema(*db), expectedSchema());
  // Capture, stamps, revisions, text limits.
  EXPECT_EQ(db->scalar("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 77 + 2 * LIMITED_TABLES.size());

  const auto profiles = db->select("SELECT id, name, template, updated_at, device_id, deleted FROM profiles");
  // The rows below are read by index, so the test stops here if the number is wrong.
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0]["name"], "Диабет 2 типа");
  EXPECT_EQ(profiles[0]["template"], "diabetes");
  // The profile takes the clock's time, and its device stays empty because no device_id setting
  // exists in a fresh database.
  EXPECT_EQ(profiles[0]["updated_at"], NOW);
  EXPECT_EQ(profiles[0]["device_id"], "");
  // The length of a UUID in its usual text form; the value itself differs from run to run.
  EXPECT_EQ(profiles[0]["id"].get<std::string>().size(), 36u);
  // The current profile setting must name this very row, or the tests that read profileId would
  // work with a profile that does not exist.
  EXPECT_EQ(profileId(*db), profiles[0]["id"]);
  EXPECT_EQ(db->select("SELECT applying FROM sync_flag"), (Rows{{{"applying", 0}}}));
  // Building a new database queues nothing for other devices, not even the profile it creates.
  EXPECT_TRUE(outbox(*db).empty());
}

TEST_F(MigrationsTest, CurrentEventsHideCorrectedAndDeletedOnesAndCarryTheirType) {
  auto db = open("velun.db");
  runMigrations(*db, clock_);
  const std::string pid = profileId(*db);
  // The single type that gives the view its type_code and profile_id. One event below points to a
  // type that is absent on purpose.
  db->execute("INSERT INTO types (id, profile_id, code, name, updated_at) VALUES ('t', ?, 'glucose', 'Глюкоза', ?)",
              Json::array({pid, NOW}));
  // One event as the view sees it: its type, the event it corrects, or null, and whether it is
  // deleted.
  struct Event {
    const char* id;
    const char* type;
    const char* supersedes;
    int deleted;
  };
  const Event events[] = {
      {"e1", "t", nullptr, 0},   // plain: shown
      {"e2", "t", nullptr, 0},   // corrected by e3: hidden
      {"e3", "t", "e2", 0},      // the correction: shown
      {"e4", "t", nullptr, 0},   // its correction was deleted: shown again
      {"e5", "t", "e4", 1},      // deleted: hidden
      {"e6", "gone", nullptr, 0}, // its type is missing: no join row
  };
  for (const auto& event : events) {
    // Goes in row by row through plain SQL, so the capture triggers see each insert as they would
    // a local write.
    db->execute("INSERT INTO events (id, type_id, at, supersedes, deleted, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
                Json::array({event.id, event.type, NOW, event.supersedes ? Json(event.supersedes) : Json(), event.deleted,
                             NOW}));
  }
  // The e4 and e5 pair carries the main rule: a correction hides its original just while the
  // correction itself is not deleted. A view that ignored the flag would lose e4 and show neither.
  EXPECT_EQ(db->select("SELECT id, type_code, profile_id FROM cur_events ORDER BY id"),
            (Rows{{{"id", "e1"}, {"type_code", "glucose"}, {"profile_id", pid}},
                  {{"id", "e3"}, {"type_code", "glucose"}, {"profile_id", pid}},
                  {{"id", "e4"}, {"type_code", "glucose"}, {"profile_id", pid}}}));

  // The capture triggers queue local writes and stay silent while received rows are applied.
  EXPECT_EQ(db->scalar("SELECT count(*) FROM outbox WHERE tbl = 'events'"), 6);
  EXPECT_EQ(db->scalar("SELECT count(*) FROM outbox WHERE tbl = 'types'"), 1);
  // This flag is how applying received rows is told apart from local edits. Without it, each
  // received row would be queued and sent out again.
  db->execute("UPDATE sync_flag SET applying = 1");
  db->execute("INSERT INTO events (id, type_id, at, updated_at) VALUES ('e7', 't', ?, ?)", Json::array({NOW, NOW}));
  // The row itself is stored; just its entry in the outbox is missing.
  EXPECT_EQ(db->scalar("SELECT count(*) FROM outbox WHERE id = 'e7'"), 0);
}

// Covers the longest path, from a schema without profiles. Rows written before profiles existed
// must all end up in the one that the chain creates.
TEST_F(MigrationsTest, UpgradeFromVersionOneMovesRowsIntoTheFirstProfile) {
  auto db = openAt(1);
  // These inserts use the columns of version 1, so types and prompts have no profile_id yet.
  db->executeScript(R"(
    INSERT INTO types (id, code, name, updated_at) VALUES ('t-glu', 'glucose', 'Глюкоза', '2024-01-01'),
                                                          ('t-food', 'food', 'Еда', '2024-01-01');
    INSERT INTO prompts (id, code, updated_at) VALUES ('p1', 'chat', '2024-01-01');
    INSERT INTO prompt_revisions (id, prompt_id, body, author, created_at) VALUES ('pr1', 'p1', 'тело', 'user', '2024');
    INSERT INTO messages (id, role, text, at, updated_at) VALUES ('m1', 'user', 'привет', '2024-01-01', '2024-01-01');
    INSERT INTO hypotheses (id, title, updated_at) VALUES ('h1', 'сахар после каши', '2024-01-01');
    INSERT INTO rules (id, text, scope, updated_at) VALUES ('r-null', 'a', NULL, '2024'), ('r-empty', 'b', '', '2024'),
                                                            ('r-app', 'c', 'app', '2024');
  )");
  upgrade(*db);

  const std::string pid = profileId(*db);
  // group_concat over the whole table equals one id when there is exactly one profile, so this
  // checks the count and the identity together.
  EXPECT_EQ(db->scalar("SELECT group_concat(id) FROM profiles"), pid);
  EXPECT_EQ(db->scalar("SELECT count(*) FROM types WHERE profile_id = ?", Json::array({pid})), 2);
  // Old prompts are not carried over: both the prompts and their revisions are gone after the
  // upgrade.
  EXPECT_EQ(db->scalar("SELECT count(*) FROM prompts"), 0);
  EXPECT_EQ(db->scalar("SELECT count(*) FROM prompt_revisions"), 0);
  for (const char* table : {"messages", "hypotheses", "rules"}) {
    // IS NOT treats null as a value. With <> a row left without a profile would compare as null,
    // fall out of the count and go unnoticed.
    EXPECT_EQ(db->scalar(std::string("SELECT count(*) FROM ") + table + " WHERE profile_id IS NOT ?", Json::array({pid})),
              0)
        << table;
  }
  // Rules from before scopes belong to the person; a set scope stays.
  EXPECT_EQ(db->scalar("SELECT group_concat(id || '=' || scope, ' ') FROM (SELECT * FROM rules ORDER BY id)"),
            "r-app=app r-empty=personal r-null=personal");
  // The glucose type receives the bounds 3.0 and 8.5 and is stamped with the clock's time. The
  // device stays empty, since this database has no device_id setting.
  EXPECT_EQ(db->select("SELECT band_low, band_high, updated_at, device_id FROM types WHERE id = 't-glu'"),
            (Rows{{{"band_low", 3.0}, {"band_high", 8.5}, {"updated_at", NOW}, {"device_id", ""}}}));
  // Only rows changed after change capture began are queued; the profile moves of step 2 came before it.
  EXPECT_EQ(outbox(*db), (Lines{"rules r-empty", "rules r-null", "types t-glu"}));
}

// Checks two repairs of old data in one run: a missing choice added to the sleep fields, and
// events from imported history marked by their message text.
TEST_F(MigrationsTest, UpgradeFromVersionTenFixesSleepOptionsAndMarksImportedHistory) {
  auto db = openAt(10);
  // At version 10 the first profile already exists, so its id can be read before the upgrade.
  const std::string pid = profileId(*db);
  // Numbered parameters let the profile id and the time be bound once and used in several rows.
  // The second sleep type belongs to another profile, since the step is not limited to the current
  // one.
  db->execute(
      "INSERT INTO types (id, profile_id, code, name, updated_at) VALUES ('t-sleep', ?1, 'sleep', 'Сон', ?2), "
      "('t-sleep2', 'p-other', 'sleep', 'Сон', ?2), ('t-mood', ?1, 'mood', 'Настроение', ?2)",
      Json::array({pid, OLD}));
  // One field to upgrade with the options expected afterwards. Where options and expected are
  // equal, the step must not touch the row.
  struct Field {
    const char* id;
    const char* type;
    int deleted;
    const char* options;
    const char* expected;
  };
  // Only the first field meets the conditions: a live field of a sleep type whose options lack "не
  // спал". Each of the others breaks one of them.
  const Field fields[] = {
      {"f-what", "t-sleep", 0, R"(["уснул","проснулся"])", R"(["уснул","проснулся","не спал"])"},
      {"f-has", "t-sleep2", 0, R"(["проснулся","не спал"])", R"(["проснулся","не спал"])"},  // already there
      {"f-dead", "t-sleep", 1, R"(["проснулся"])", R"(["проснулся"])"},                      // deleted field
      {"f-mood", "t-mood", 0, R"(["проснулся"])", R"(["проснулся"])"},                       // not a sleep type
  };
  for (const auto& field : fields) {
    db->execute(
        "INSERT INTO type_fields (id, type_id, code, name, kind, options, deleted, updated_at, device_id) "
        "VALUES (?, ?, 'what', 'Что', 'enum', ?, ?, ?, 'dev-old')",
        Json::array({field.id, field.type, field.options, field.deleted, OLD}));
  }
  // The phrase appears in capitals at the start and in small letters inside a sentence. SQLite's
  // own LIKE and lower() fold ASCII letters alone, so matching both Cyrillic forms takes more than
  // a plain LIKE. The final DELETE clears what the setup queued, so the outbox later shows just
  // the work of the migration.
  db->executeScript(R"(
    INSERT INTO messages (id, role, text, at, updated_at) VALUES
      ('m-upper', 'user', 'ПЕРЕНОС ИСТОРИИ: март', '2024', '2024'),
      ('m-lower', 'user', 'это перенос истории', '2024', '2024'),
      ('m-plain', 'user', 'обед', '2024', '2024');
    INSERT INTO events (id, type_id, at, message_id, updated_at) VALUES
      ('e-upper', 't-sleep', '2024', 'm-upper', '2024'), ('e-lower', 't-sleep', '2024', 'm-lower', '2024'),
      ('e-plain', 't-sleep', '2024', 'm-plain', '2024'), ('e-none', 't-sleep', '2024', NULL, '2024');
    DELETE FROM outbox;
  )");
  upgrade(*db);

  for (const auto& field : fields) {
    // Derived from the table instead of written per row, so the stamp expected below follows from
    // whether the options changed.
    const bool changed = std::string(field.options) != field.expected;
    // A changed row gets a new time but keeps "dev-old", because this database has no device_id
    // setting to stamp with.
    EXPECT_EQ(db->select("SELECT options, updated_at, device_id FROM type_fields WHERE id = ?", Json::array({field.id})),
              (Rows{{{"options", field.expected}, {"updated_at", changed ? NOW : OLD}, {"device_id", "dev-old"}}}))
        << field.id;
  }
  // coalesce turns a missing origin into "-"; without it a null would make the whole entry null
  // and group_concat would skip the row.
  EXPECT_EQ(db->scalar("SELECT group_concat(id || '=' || coalesce(origin, '-'), ' ') FROM (SELECT * FROM events ORDER BY id)"),
            "e-lower=import e-none=- e-plain=- e-upper=import");
  // Rows the steps looked at but left as they were must not be queued, or each upgrade would send
  // unchanged data to the other devices.
  EXPECT_EQ(outbox(*db), (Lines{"events e-lower", "events e-upper", "type_fields f-what"}));
}

// Covers the steps that give strength and cardio types their load fields. New fields are added
// where missing, existing ones are kept, and the types themselves receive a hint and other
// defaults.
TEST_F(MigrationsTest, UpgradeFromVersionTwentySevenAddsLoadFieldsBandsHintsAndFormulas) {
  auto db = openAt(27);
  const std::string pid = profileId(*db);
  // With this setting present, the rows written by the migration carry "dev-A", which tells them
  // from the rows inserted below with an empty device.
  db->execute("INSERT INTO settings (key, value) VALUES ('device_id', 'dev-A')");
  // Each type stands for one case: two load types, a deleted one, a lab type without a chart,
  // another with a chart already chosen, and a glucose type that waits for its bounds.
  db->execute(
      "INSERT INTO types (id, profile_id, code, name, main_field, deleted, chart, updated_at) VALUES "
      "('t-str', ?1, 'strength', 'Сила', 'reps', 0, NULL, ?2), "
      "('t-car', ?1, 'cardio', 'Кардио', 'distance', 0, NULL, ?2), "
      "('t-old', 'p-old', 'strength', 'Сила', NULL, 1, NULL, ?2), "  // deleted type: left alone
      "('t-lab', ?1, 'lab', 'Анализы', NULL, 0, NULL, ?2), "
      "('t-lab2', 'p-2', 'lab', 'Анализы', NULL, 0, 'line', ?2), "
      "('t-glu', ?1, 'glucose', 'Глюкоза', NULL, 0, NULL, ?2)",
      Json::array({pid, OLD}));
  // New fields are placed after the highest sort of their type, deleted fields included. Strength
  // has 5, 2 and a deleted 7, so its new fields get 8 and 9; cardio has 1, so its new ones get 2
  // and 3.
  db->execute(
      "INSERT INTO type_fields (id, type_id, code, name, kind, sort, deleted, updated_at) VALUES "
      "('f-min', 't-str', 'minutes', 'Минуты', 'number', 5, 0, ?1), "
      "('f-reps', 't-str', 'reps', 'Повторы', 'int', 2, 0, ?1), "
      "('f-note', 't-str', 'note', 'Заметка', 'text', 7, 1, ?1), "   // deleted, yet its sort counts
      "('f-pts', 't-car', 'points', 'Баллы', 'number', 1, 1, ?1)",  // deleted, yet the type has points
      Json::array({OLD}));
  // The inserts above were captured too. Without this the outbox check at the end could not tell
  // setup from migration.
  db->execute("DELETE FROM outbox");
  upgrade(*db);

  // Compared as stored text, not as parsed JSON, so the order of keys and the absence of spaces
  // matter.
  const std::string formula = R"({"mul":"minutes","by":"intensity","k":{"лёгкая":0.5,"умеренная":1,"высокая":2}})";
  const std::string levels = R"(["лёгкая","умеренная","высокая"])";
  // touched: written by the migration, so stamped with its time and this device.
  auto field = [](const char* id, const char* type, const char* code, const char* name, const char* kind, Json unit,
                  Json options, int sort, Json formulaText, bool touched) {
    // Fills in the columns shared by all expected rows, so the table below shows what differs. A
    // touched row has NOW and "dev-A", an untouched one OLD and an empty device.
    return Row{{"id", id},          {"type_id", type},   {"code", code},
               {"name", name},      {"kind", kind},      {"unit", unit},
               {"options", options}, {"sort", sort},      {"created_by", "user"},
               {"updated_at", touched ? NOW : OLD}, {"device_id", touched ? "dev-A" : ""},
               {"formula", formulaText}};
  };
  // The query lets deleted rows through when the code is "points", so f-pts can be seen: it is not
  // added again or renamed, but it does receive the formula. The ids of new fields are built from
  // the type id and the code, as in "t-car:minutes", so they can be foreseen here.
  EXPECT_EQ(db->select("SELECT id, type_id, code, name, kind, unit, options, sort, created_by, updated_at, device_id, "
                       "formula FROM type_fields WHERE deleted = 0 OR code = 'points' ORDER BY type_id, sort"),
            (Rows{
                field("f-pts", "t-car", "points", "Баллы", "number", nullptr, nullptr, 1, formula, true),
                field("t-car:minutes", "t-car", "minutes", "Минуты", "number", "мин", nullptr, 2, nullptr, true),
                field("t-car:intensity", "t-car", "intensity", "Интенсивность", "enum", nullptr, levels, 3, nullptr, true),
                field("f-reps", "t-str", "reps", "Повторы", "int", nullptr, nullptr, 2, nullptr, false),
                field("f-min", "t-str", "minutes", "Минуты", "number", nullptr, nullptr, 5, nullptr, false),
                field("t-str:intensity", "t-str", "intensity", "Интенсивность", "enum", nullptr, levels, 8, nullptr, true),
                field("t-str:points", "t-str", "points", "Баллы нагрузки", "number", "балл", nullptr, 9, formula, true),
            }));

  // Both load types must get this text exactly, so a change of wording in the step has to be
  // repeated here.
  const std::string hint =
      "Минуты и интенсивность — всегда. Не сказаны — оценка по смыслу и код поля в assumed: 20 приседаний ≈ 1 мин, "
      "умеренная; спокойная ходьба — лёгкая; быстрая ходьба, лестница, в гору — умеренная или высокая по словам о "
      "тяжести; бег — высокая.";
  // Builds an expected row of the types table. Time and device are separate arguments because one
  // type below changes without receiving a new stamp.
  auto type = [](const char* id, Json main, const char* aggregate, Json chart, Json low, Json high, Json hintText,
                 int combine, const char* updated, const char* device) {
    return Row{{"id", id},       {"main_field", main}, {"aggregate", aggregate}, {"chart", chart},
               {"band_low", low}, {"band_high", high}, {"hint", hintText},       {"combine", combine},
               {"updated_at", updated}, {"device_id", device}};
  };
  // Strength switches its main field from "reps" to "points" and sums by day, while cardio keeps
  // "distance" and no aggregate. The lab type without a chart gets the word "none", but an already
  // chosen "line" is respected. The deleted strength type stays as it was.
  EXPECT_EQ(db->select("SELECT id, main_field, aggregate, chart, band_low, band_high, hint, combine, updated_at, "
                       "device_id FROM types ORDER BY id"),
            (Rows{
                type("t-car", "distance", "none", nullptr, nullptr, nullptr, hint, 1, NOW, "dev-A"),
                type("t-glu", nullptr, "none", nullptr, 3.0, 8.5, nullptr, 0, NOW, "dev-A"),
                type("t-lab", nullptr, "none", "none", nullptr, nullptr, nullptr, 0, OLD, ""),
                type("t-lab2", nullptr, "none", "line", nullptr, nullptr, nullptr, 0, OLD, ""),
                type("t-old", nullptr, "none", nullptr, nullptr, nullptr, nullptr, 0, OLD, ""),
                type("t-str", "points", "day", nullptr, nullptr, nullptr, hint, 1, NOW, "dev-A"),
            }));
  // t-lab is queued although its time and device did not change above: its chart was written
  // without a new stamp. t-lab2 and t-old are absent, which confirms that no step wrote to them.
  EXPECT_EQ(outbox(*db), (Lines{"type_fields f-pts", "type_fields t-car:intensity", "type_fields t-car:minutes",
                                "type_fields t-str:intensity", "type_fields t-str:points", "types t-car", "types t-glu",
                                "types t-lab", "types t-str"}));
}

// Checks that known nutrient fields of food types get a short caption and a journal flag, while
// other fields stay empty and unstamped.
TEST_F(MigrationsTest, UpgradeFromVersionThirtyGivesFoodFieldsTheirJournalCaptions) {
  auto db = openAt(30);
  db->execute("INSERT INTO settings (key, value) VALUES ('device_id', 'dev-B')");
  // Two types with the same kind of field, so a match on the field code alone, without looking at
  // the type, would be caught.
  db->execute(
      "INSERT INTO types (id, profile_id, code, name, updated_at) VALUES ('t-food', 'p', 'food', 'Еда', ?1), "
      "('t-drink', 'p', 'drink', 'Напитки', ?1)",
      Json::array({OLD}));
  // One field with the caption and flag expected after the upgrade. Both are Json so that null can
  // mean "left alone", which differs from a flag of 0.
  struct Field {
    const char* id;
    const char* type;
    const char* code;
    int deleted;
    Json shortName;
    Json inJournal;
  };
  // Protein and fat receive a caption with the flag 0: they have a short name but are kept out of
  // the journal. That 0 is a written value, unlike the null of the last three.
  const Field fields[] = {
      {"f-carbs", "t-food", "carbs", 0, "У", 1},
      {"f-kcal", "t-food", "kcal", 0, "ккал", 1},
      {"f-protein", "t-food", "protein", 0, "Б", 0},
      {"f-fat", "t-food", "fat", 0, "Ж", 0},
      {"f-fiber", "t-food", "fiber", 0, nullptr, nullptr},     // no caption known
      {"f-fat-dead", "t-food", "fat", 1, nullptr, nullptr},    // deleted field
      {"f-drink", "t-drink", "carbs", 0, nullptr, nullptr},    // not a food type
  };
  for (const auto& field : fields) {
    db->execute(
        "INSERT INTO type_fields (id, type_id, code, name, kind, deleted, updated_at) VALUES (?, ?, ?, 'x', 'number', ?, ?)",
        Json::array({field.id, field.type, field.code, field.deleted, OLD}));
  }
  // Removes the entries made by the setup, so the queue compared at the end comes from the upgrade
  // alone.
  db->execute("DELETE FROM outbox");
  upgrade(*db);

  Lines queued;
  for (const auto& field : fields) {
    // Tests for null and not for a true value, because a flag of 0 is a change as well.
    const bool changed = !field.inJournal.is_null();
    EXPECT_EQ(db->select("SELECT short, in_journal, updated_at, device_id FROM type_fields WHERE id = ?",
                         Json::array({field.id})),
              (Rows{{{"short", field.shortName},
                     {"in_journal", field.inJournal},
                     {"updated_at", changed ? NOW : OLD},
                     {"device_id", changed ? "dev-B" : ""}}}))
        << field.id;
    if (changed) queued.push_back(std::string("type_fields ") + field.id);
  }
  // The outbox is read in order of id, while the table above lists kcal and protein before fat.
  // Without sorting, equal sets would compare as different.
  std::sort(queued.begin(), queued.end());
  EXPECT_EQ(outbox(*db), queued);
}

// Programs run the migrations on a database that may already be current, so a further run must
// leave schema, rows and queue exactly as they are.
TEST_F(MigrationsTest, SecondRunChangesNothing) {
  // Starts from version 27 with a strength type, so the first run has real rows to convert and a
  // repeated conversion would have something to spoil.
  auto db = openAt(27);
  db->execute("INSERT INTO types (id, profile_id, code, name, updated_at) VALUES ('t', 'p', 'strength', 'Сила', ?)",
              Json::array({OLD}));
  ASSERT_EQ(runMigrations(*db, clock_), 33);
  const Lines before = snapshot(*db);
  // Moves time on, so a step that stamped a row again would leave a different updated_at. With the
  // clock standing still this would stay hidden.
  clock_.advance(std::chrono::hours(1));
  EXPECT_EQ(runMigrations(*db, clock_), 33);
  // Compared as ordered lists, so even a row deleted and inserted again at another place would be
  // noticed.
  EXPECT_EQ(snapshot(*db), before);

  // A database from a newer release is left alone.
  db->execute("UPDATE schema_version SET version = 40");
  // The stored version is returned as it is, 40 and not 33, so a caller can see that the database
  // is ahead of this program.
  EXPECT_EQ(runMigrations(*db, clock_), 40);
  EXPECT_EQ(db->scalar("SELECT version FROM schema_version"), 40);
}

// Checks that a failing step is undone as a whole, including the parts that had already succeeded,
// and that the same database can be upgraded later without special treatment.
TEST_F(MigrationsTest, FailedStepLeavesTheDatabaseAsBeforeAndRunsAgainOnceMended) {
  // One way to make a step fail late. The obstacle must let the step begin, since a failure at its
  // very start would say nothing about undoing earlier work.
  struct Case {
    const char* what;
    int version;           // the database stands here; the next step fails
    const char* obstacle;  // makes a late element of that step fail
    const char* mend;      // removes the obstacle
  };
  // Each obstacle hits another kind of work: a table rebuild, a change of data, an added column.
  // In the sleep case the field lacks "не спал", so the step has to update it, and the trigger
  // aborts exactly that update. The insert before it passes, because the trigger is created last
  // and reacts to updates.
  const Case cases[] = {
      {"types rebuild meets a leftover copy, after the first profile was made", 1,
       "CREATE TABLE types_new (x)", "DROP TABLE types_new"},
      {"sleep fix refused, after columns and the measures table were added", 10,
       "INSERT INTO types (id, profile_id, code, name, updated_at) VALUES ('t', 'p', 'sleep', 'Сон', '2024');"
       "INSERT INTO type_fields (id, type_id, code, name, kind, options, updated_at) "
       "VALUES ('f', 't', 'what', 'Что', 'enum', '[\"проснулся\"]', '2024');"
       "CREATE TRIGGER refuse BEFORE UPDATE ON type_fields BEGIN SELECT RAISE(ABORT, 'refused'); END",
       "DROP TRIGGER refuse"},
      {"third added column already there, after two were added", 32,
       "ALTER TABLE profiles ADD COLUMN quick_templates TEXT", "ALTER TABLE profiles DROP COLUMN quick_templates"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    // A directory per case, because the file name is the same each time. In the fixture's
    // directory the second case would open the first one's database, already at version 33.
    velun::testing::TempDir dir;
    auto db = Database::open(dir.file("old.db"));
    ASSERT_EQ(runMigrations(*db, clock_, test.version), test.version);
    // Planted before the snapshot, so the obstacle itself belongs to the state that has to come
    // back.
    db->executeScript(test.obstacle);
    const Lines before = snapshot(*db);

    // The failure must reach the caller as an exception; a returned lower version would be easy to
    // overlook.
    EXPECT_THROW(runMigrations(*db, clock_), DatabaseError);
    // The version moves together with the step's changes. Had it gone up, the next run would skip
    // the step; had the changes stayed, it would meet its own leftovers.
    EXPECT_EQ(db->scalar("SELECT version FROM schema_version"), test.version);
    // Covers schema and rows alike, so new tables, new columns and the first profile must all have
    // been undone. Differences are listed line by line.
    expectSameLines(snapshot(*db), before);

    db->executeScript(test.mend);
    // Continues from the version where the failure happened, on the same open connection, so the
    // failed run must not have left a transaction open on it.
    EXPECT_EQ(runMigrations(*db, clock_), 33);
    expectSameLines(describeSchema(*db), expectedSchema());
  }
}

}  // namespace
}  // namespace velun
