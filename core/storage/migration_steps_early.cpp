/*
 * Builds versions 1 to 17 of the database schema as an ordered list of SQL scripts and C++
 * procedures. Nothing here touches a database until runMigrations walks the list, passing SQL
 * texts to executeScript and calling procedures with the database and clock. A step's position is
 * its version number, so steps cannot be reordered or removed, and a schema change needs a new
 * step at the end of the whole list. Later steps rely on earlier ones: tables come first, then the
 * split by profile, then the change triggers, which tables created afterwards must request for
 * themselves.
 */
#include <string>

#include "core/common/ids.hpp"
#include "core/common/time.hpp"
#include "core/storage/migration_steps.hpp"
#include "core/storage/schema.hpp"

namespace velun::migration_steps {
namespace {

// Every row that existed before profiles is moved into this one.
void createFirstProfile(Database& db, const Clock& clock) {
  // The id is made here and used twice, so the profile row and the current_profile_id setting
  // agree. This runs in step 2 for a brand-new database as well, which means that each database
  // starts out with one profile.
  const std::string id = newId();
  db.execute("INSERT INTO profiles (id, name, template, updated_at) VALUES (?, ?, 'diabetes', ?)",
             Json::array({id, "Диабет 2 типа", utcIsoTime(clock.now())}));
  // The upsert replaces a current_profile_id that is already stored. The rest of step 2 finds the
  // owner of the old rows through this setting, so it has to name the profile just inserted.
  db.execute(
      "INSERT INTO settings (key, value) VALUES ('current_profile_id', ?) "
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      Json::array({id}));
}

// Sleep fields offered "проснулся" without its opposite; the device id stays that of the last editor.
void addSleepVariant(Database& db, const Clock& clock) {
  // The path '$[#]' addresses the place after the last element, so ["проснулся"] becomes
  // ["проснулся","не спал"] and the existing order stays. The type and validity tests leave out
  // NULL, malformed JSON and JSON that is not an array. The last condition leaves lists that
  // already have the new option unchanged, including their updated_at.
  db.execute(
      "UPDATE type_fields SET options = json_insert(options, '$[#]', 'не спал'), updated_at = ? "
      "WHERE deleted = 0 AND code = 'what' AND type_id IN (SELECT id FROM types WHERE code = 'sleep') "
      "AND json_valid(options) AND json_type(options) = 'array' "
      "AND EXISTS (SELECT 1 FROM json_each(type_fields.options) WHERE value = 'проснулся') "
      "AND NOT EXISTS (SELECT 1 FROM json_each(type_fields.options) WHERE value = 'не спал')",
      Json::array({utcIsoTime(clock.now())}));
}

// An edit to this text reaches only databases still at version 0, because runMigrations starts
// from the stored version. Columns added by later steps must therefore stay out of these
// definitions: a new database runs those steps too, and ADD COLUMN fails when the column is
// already there.
MigrationStep step1() {
  // Tables made by syncTableSql get the shared synchronisation columns after their own. The two
  // revision tables are written out in full instead: they carry created_at and device_id, but no
  // updated_at or deleted. A type's code is unique across the whole database at this version; step
  // 2 narrows that to one profile.
  return {{
      "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)",
      syncTableSql("types",
                   "id TEXT PRIMARY KEY, code TEXT NOT NULL UNIQUE, name TEXT NOT NULL, "
                   "has_items INTEGER NOT NULL DEFAULT 0, main_field TEXT, threshold_rel REAL, threshold_abs REAL, "
                   "aggregate TEXT NOT NULL DEFAULT 'none', grp TEXT, in_filter INTEGER NOT NULL DEFAULT 1, "
                   "status TEXT NOT NULL DEFAULT 'active', created_by TEXT NOT NULL DEFAULT 'user', "
                   "sort INTEGER NOT NULL DEFAULT 0"),
      syncTableSql("type_fields",
                   "id TEXT PRIMARY KEY, type_id TEXT NOT NULL, code TEXT NOT NULL, name TEXT NOT NULL, "
                   "kind TEXT NOT NULL, unit TEXT, options TEXT, from_item INTEGER NOT NULL DEFAULT 0, "
                   "required INTEGER NOT NULL DEFAULT 0, sort INTEGER NOT NULL DEFAULT 0, "
                   "created_by TEXT NOT NULL DEFAULT 'user'"),
      "CREATE INDEX IF NOT EXISTS type_fields_type ON type_fields (type_id)",
      syncTableSql("items",
                   "id TEXT PRIMARY KEY, type_id TEXT NOT NULL, name TEXT NOT NULL, aliases TEXT, basis_amount REAL, "
                   "basis_unit TEXT, data TEXT, source TEXT, created_by TEXT NOT NULL DEFAULT 'user'"),
      "CREATE INDEX IF NOT EXISTS items_type ON items (type_id)",
      syncTableSql("messages",
                   "id TEXT PRIMARY KEY, role TEXT NOT NULL, text TEXT NOT NULL, at TEXT NOT NULL, model TEXT, "
                   "cost REAL, usage TEXT"),
      "CREATE INDEX IF NOT EXISTS messages_at ON messages (at)",
      syncTableSql("attachments",
                   "id TEXT PRIMARY KEY, kind TEXT, mime TEXT, file TEXT, sha256 TEXT, doc_date TEXT, title TEXT, "
                   "recognized TEXT, status TEXT NOT NULL DEFAULT 'new'"),
      syncTableSql("events",
                   "id TEXT PRIMARY KEY, type_id TEXT NOT NULL, item_id TEXT, at TEXT NOT NULL, "
                   "at_approx INTEGER NOT NULL DEFAULT 0, amount REAL, amount_unit TEXT, value REAL, data TEXT, "
                   "note TEXT, message_id TEXT, quote TEXT, attachment_id TEXT, "
                   "created_by TEXT NOT NULL DEFAULT 'ai', supersedes TEXT"),
      "CREATE INDEX IF NOT EXISTS events_at ON events (at)",
      "CREATE INDEX IF NOT EXISTS events_type_at ON events (type_id, at)",
      syncTableSql("hypotheses",
                   "id TEXT PRIMARY KEY, title TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'testing', "
                   "author TEXT NOT NULL DEFAULT 'user', basis TEXT, closed_reason TEXT"),
      syncTableSql("predictions",
                   "id TEXT PRIMARY KEY, hypothesis_id TEXT, model TEXT, type_id TEXT, target_at TEXT, low REAL, "
                   "high REAL, criteria TEXT, assumptions TEXT, made_at TEXT NOT NULL, message_id TEXT, "
                   "outcome_event_id TEXT, result TEXT, miss_by REAL"),
      syncTableSql("evidence",
                   "id TEXT PRIMARY KEY, hypothesis_id TEXT NOT NULL, event_id TEXT, prediction_id TEXT, "
                   "role TEXT NOT NULL, note TEXT"),
      syncTableSql("rules", "id TEXT PRIMARY KEY, text TEXT NOT NULL, since TEXT, scope TEXT"),
      syncTableSql("documents", "id TEXT PRIMARY KEY, kind TEXT NOT NULL, title TEXT, current_rev TEXT"),
      "CREATE TABLE IF NOT EXISTS document_revisions (id TEXT PRIMARY KEY, document_id TEXT NOT NULL, "
      "body TEXT NOT NULL, author TEXT NOT NULL, reason TEXT, message_id TEXT, created_at TEXT NOT NULL, "
      "device_id TEXT NOT NULL DEFAULT '')",
      syncTableSql("prompts", "id TEXT PRIMARY KEY, code TEXT NOT NULL UNIQUE, name TEXT, current_rev TEXT"),
      "CREATE TABLE IF NOT EXISTS prompt_revisions (id TEXT PRIMARY KEY, prompt_id TEXT NOT NULL, "
      "body TEXT NOT NULL, html_template TEXT, sections TEXT, author TEXT NOT NULL, reason TEXT, "
      "created_at TEXT NOT NULL, device_id TEXT NOT NULL DEFAULT '')",
      syncTableSql("reports",
                   "id TEXT PRIMARY KEY, kind TEXT NOT NULL, period_from TEXT, period_to TEXT, html TEXT, "
                   "based_on TEXT, created_at TEXT NOT NULL"),
      syncTableSql("publications",
                   "id TEXT PRIMARY KEY, document_id TEXT NOT NULL, revision_id TEXT, url TEXT, platform TEXT, "
                   "published_at TEXT, to_news INTEGER NOT NULL DEFAULT 0, news_status TEXT"),
  }};
}

// Profiles arrive: types and prompts become per profile, and existing rows join the first profile.
MigrationStep step2() {
  // This is SQL text, not a value: the whole list of steps is built before one of them runs, so
  // the profile id cannot be known yet. Each statement that embeds the subquery looks the id up
  // when it executes.
  const std::string profileOfRow = "(SELECT value FROM settings WHERE key = 'current_profile_id')";
  // The order matters throughout. The profile must exist before rows are copied, since without the
  // setting the subquery gives NULL, which types_new refuses and the later UPDATE statements would
  // store silently. SQLite cannot drop the old UNIQUE on code, hence the copy, drop and rename.
  // Type ids are copied unchanged, so type_id in fields, items and events still matches. Dropping
  // a table also drops its triggers and indexes, so a similar rebuild after step 4 would have to
  // create them again.
  return {{
      syncTableSql("profiles", "id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT, template TEXT"),
      createFirstProfile,
      // No IF NOT EXISTS: a leftover copy must stop the rebuild, not receive the rows.
      "CREATE TABLE types_new (id TEXT PRIMARY KEY, profile_id TEXT NOT NULL, code TEXT NOT NULL, "
      "name TEXT NOT NULL, has_items INTEGER NOT NULL DEFAULT 0, main_field TEXT, threshold_rel REAL, "
      "threshold_abs REAL, aggregate TEXT NOT NULL DEFAULT 'none', grp TEXT, in_filter INTEGER NOT NULL DEFAULT 1, "
      "status TEXT NOT NULL DEFAULT 'active', created_by TEXT NOT NULL DEFAULT 'user', "
      "sort INTEGER NOT NULL DEFAULT 0, " + std::string(SYNC_COLUMNS_SQL) + ", UNIQUE (profile_id, code))",
      "INSERT INTO types_new (id, profile_id, code, name, has_items, main_field, threshold_rel, threshold_abs, "
      "aggregate, grp, in_filter, status, created_by, sort, updated_at, device_id, deleted) "
      "SELECT id, " + profileOfRow + ", code, name, has_items, main_field, threshold_rel, threshold_abs, "
      "aggregate, grp, in_filter, status, created_by, sort, updated_at, device_id, deleted FROM types",
      "DROP TABLE types",
      "ALTER TABLE types_new RENAME TO types",
      // Prompts of the single-profile era are not carried over: profiles get theirs from templates.
      "DROP TABLE prompt_revisions",
      "DROP TABLE prompts",
      syncTableSql("prompts",
                   "id TEXT PRIMARY KEY, profile_id TEXT NOT NULL, code TEXT NOT NULL, name TEXT, current_rev TEXT",
                   "UNIQUE (profile_id, code)"),
      "CREATE TABLE IF NOT EXISTS prompt_revisions (id TEXT PRIMARY KEY, prompt_id TEXT NOT NULL, "
      "body TEXT NOT NULL, html_template TEXT, sections TEXT, author TEXT NOT NULL, reason TEXT, "
      "created_at TEXT NOT NULL, device_id TEXT NOT NULL DEFAULT '')",
      addColumnsSql("messages", {"profile_id TEXT"}),
      addColumnsSql("rules", {"profile_id TEXT"}),
      addColumnsSql("hypotheses", {"profile_id TEXT"}),
      "UPDATE messages SET profile_id = " + profileOfRow,
      "UPDATE rules SET profile_id = " + profileOfRow,
      "UPDATE hypotheses SET profile_id = " + profileOfRow,
      "CREATE INDEX IF NOT EXISTS messages_profile ON messages (profile_id, at)",
  }};
}

// Change capture: from here on every insert and update of a synchronised row is queued.
MigrationStep step4() {
  // One script collects the triggers for both table lists. Each listed table has to exist by
  // version 4, because SQLite refuses a trigger on a missing table. A table introduced by a later
  // step therefore stays out of these lists and calls captureTriggersSql in its own step, as
  // measures and reminders do.
  std::string triggers;
  for (const auto& table : CORE_SYNC_TABLES) triggers += captureTriggersSql(table);
  for (const auto& table : REVISION_TABLES) triggers += captureTriggersSql(table);
  // The primary key of outbox allows one entry per table and row, so a row changed five times
  // still takes one place. The guarded INSERT keeps sync_flag at a single row, starting at 0, and
  // leaves a row that is already there alone. Nothing in this step queues rows written before the
  // triggers existed.
  return {{
      "CREATE TABLE IF NOT EXISTS outbox (tbl TEXT NOT NULL, id TEXT NOT NULL, PRIMARY KEY (tbl, id))",
      "CREATE TABLE IF NOT EXISTS sync_flag (applying INTEGER NOT NULL)",
      "INSERT INTO sync_flag (applying) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM sync_flag)",
      triggers,
  }};
}

// Version 11 mixes schema and data changes, so its elements depend on their order.
MigrationStep step11() {
  // The origin column has to be added before the final UPDATE can fill it. That UPDATE tests two
  // spellings because instr is case-sensitive, and it passes over events without a message_id.
  // Rows it does not match keep origin NULL, so NULL means that no origin was recorded, not that
  // the event was observed.
  return {{
      addColumnsSql("events", {"at_from TEXT", "assumed TEXT", "origin TEXT"}),
      syncTableSql("measures",
                   "id TEXT PRIMARY KEY, profile_id TEXT NOT NULL, name TEXT NOT NULL, amount REAL NOT NULL, "
                   "unit TEXT NOT NULL, verified INTEGER NOT NULL DEFAULT 0, note TEXT"),
      "CREATE INDEX IF NOT EXISTS measures_profile ON measures (profile_id)",
      captureTriggersSql("measures"),
      addSleepVariant,
      // Records made from a pasted history were imported, not observed.
      "UPDATE events SET origin = 'import' WHERE origin IS NULL AND message_id IN "
      "(SELECT id FROM messages WHERE instr(text, 'ПЕРЕНОС ИСТОРИИ') > 0 OR instr(text, 'перенос истории') > 0)",
  }};
}

}  // namespace

// Steps are appended to whatever the vector holds, so the numbering is right only if this runs
// first and on an empty list, as migrations() does. The late steps then continue from version 18.
void appendEarlySteps(std::vector<MigrationStep>& steps) {
  steps.push_back(step1());
  steps.push_back(step2());
  // Version 3. addColumnsSql turns the three columns into three ALTER TABLE statements in one
  // script, and the first index needs two of them, so it comes second.
  steps.push_back({{
      addColumnsSql("documents", {"profile_id TEXT", "role TEXT", "skeleton TEXT"}),
      "CREATE INDEX IF NOT EXISTS documents_profile ON documents (profile_id, role)",
      "CREATE INDEX IF NOT EXISTS document_revisions_doc ON document_revisions (document_id, created_at)",
  }});
  steps.push_back(step4());
  // Version 5. The new columns are nullable, so attachments stored earlier read as NULL in all
  // four.
  steps.push_back({{
      addColumnsSql("attachments", {"profile_id TEXT", "message_id TEXT", "data TEXT", "size INTEGER"}),
      "CREATE INDEX IF NOT EXISTS attachments_message ON attachments (message_id)",
  }});
  steps.push_back({{addColumnsSql("documents", {"attachment_id TEXT"})}});
  // Version 7. The reminders table did not exist when step 4 installed the triggers, so it asks
  // for its own here, after the CREATE TABLE.
  steps.push_back({{
      syncTableSql("reminders",
                   "id TEXT PRIMARY KEY, profile_id TEXT NOT NULL, at TEXT NOT NULL, text TEXT NOT NULL, "
                   "repeat TEXT NOT NULL DEFAULT 'none', status TEXT NOT NULL DEFAULT 'pending', message_id TEXT, "
                   "created_by TEXT NOT NULL DEFAULT 'user'"),
      "CREATE INDEX IF NOT EXISTS reminders_at ON reminders (profile_id, status, at)",
      captureTriggersSql("reminders"),
  }});
  // Version 8 is put together in a loop, one element per table, yet still counts as a single
  // version: if one table fails, the marks on the others are rolled back too. SQLite accepts a NOT
  // NULL column on an existing table only with a non-null default, and that default makes older
  // rows read as not being tests. The list includes reminders, so this step must stay after
  // version 7.
  MigrationStep testMarks;
  for (const char* table : {"events", "messages", "attachments", "documents", "hypotheses", "predictions", "reminders"}) {
    testMarks.elements.emplace_back(addColumnsSql(table, {"is_test INTEGER NOT NULL DEFAULT 0"}));
  }
  steps.push_back(std::move(testMarks));
  // Version 9. The portion columns are separate from basis_amount and basis_unit and leave those
  // values as they are.
  steps.push_back({{addColumnsSql("items", {"portion_name TEXT", "portion_amount REAL", "portion_unit TEXT"})}});
  steps.push_back({{
      addColumnsSql("hypotheses", {"details TEXT"}),
      "CREATE INDEX IF NOT EXISTS evidence_hyp ON evidence (hypothesis_id)",
  }});
  steps.push_back(step11());
  // Versions 12 to 16 each add nullable columns and rewrite no rows, so code reading older
  // predictions, reports and reminders has to expect NULL there. They stay separate steps because
  // a database may have stopped at a version between them.
  steps.push_back({{addColumnsSql("predictions", {"center REAL"})}});
  steps.push_back({{addColumnsSql("predictions", {"origin TEXT", "quote TEXT"})}});
  steps.push_back({{addColumnsSql("reports", {"profile_id TEXT"})}});
  steps.push_back({{addColumnsSql("reminders", {"fired_at TEXT", "ack_at TEXT"})}});
  steps.push_back({{addColumnsSql("predictions", {"about_events TEXT", "closed_note TEXT"})}});
  // Version 17, the last early one. Existing fields become visible ones through the default 0,
  // while type_proposals is a new table and so brings its own triggers.
  steps.push_back({{
      addColumnsSql("type_fields", {"hidden INTEGER NOT NULL DEFAULT 0"}),
      syncTableSql("type_proposals",
                   "id TEXT PRIMARY KEY, profile_id TEXT NOT NULL, type_id TEXT NOT NULL, action TEXT NOT NULL, "
                   "payload TEXT, reason TEXT, status TEXT NOT NULL DEFAULT 'pending', "
                   "created_by TEXT NOT NULL DEFAULT 'ai', decided_at TEXT"),
      captureTriggersSql("type_proposals"),
  }});
}

}  // namespace velun::migration_steps
