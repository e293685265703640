/*
 * Continues the schema from version 18 to 33, adding tables and columns and filling in defaults
 * for rows that already exist. Three procedures do the filling, each placed after the step or
 * element that adds the columns it writes. They mostly change a value only where it is still NULL,
 * so that choices already stored survive. The texts and field definitions at the top are copied
 * into database rows, which means that editing them later does not alter a database that has
 * passed the step.
 */
#include <cstdint>
#include <set>
#include <string>

#include "core/common/time.hpp"
#include "core/storage/migration_steps.hpp"
#include "core/storage/schema.hpp"

namespace velun::migration_steps {
namespace {

// Stored in types.hint for strength and cardio by setBandsHintsFormulas. The Russian text asks for
// minutes and intensity every time and, when they are not stated, for an estimate with the field's
// code listed in assumed. The intensity words must stay those offered by the intensity field.
const char* const LOAD_HINT =
    "Минуты и интенсивность — всегда. Не сказаны — оценка по смыслу и код поля в assumed: "
    "20 приседаний ≈ 1 мин, умеренная; спокойная ходьба — лёгкая; быстрая ходьба, лестница, в гору — "
    "умеренная или высокая по словам о тяжести; бег — высокая.";

// Load points = minutes × intensity factor; the text is stored as is, so its key order is fixed here.
const char* const LOAD_FORMULA = R"({"mul":"minutes","by":"intensity","k":{"лёгкая":0.5,"умеренная":1,"высокая":2}})";

// The code, name and kind are required, matching NOT NULL columns in type_fields. A null unit or
// options is allowed and is stored as SQL NULL.
struct LoadField {
  const char* code;
  const char* name;
  const char* kind;
  const char* unit;
  const char* options;
};

// The array order becomes the display order through sort. The options are JSON text, and their
// three labels are the same strings as the keys under "k" in LOAD_FORMULA, so renaming one means
// renaming both.
const LoadField LOAD_FIELDS[] = {
    {"minutes", "Минуты", "number", "мин", nullptr},
    {"intensity", "Интенсивность", "enum", nullptr, R"(["лёгкая","умеренная","высокая"])"},
    {"points", "Баллы нагрузки", "number", "балл", nullptr},
};

// The test comes first because building a JSON string from a null pointer is undefined behaviour.
Json textOrNull(const char* text) { return text ? Json(text) : Json(nullptr); }

// Strength and cardio types are charted by load points, so each needs minutes, intensity and points.
void addLoadFields(Database& db, const Clock& clock) {
  const std::string device = settingDeviceId(db);
  const std::string now = utcIsoTime(clock.now());
  // Codes are unique per profile, so several profiles can each contribute a strength and a cardio
  // type, and the loop handles them one by one.
  const Rows types = db.select("SELECT id, main_field FROM types WHERE deleted = 0 AND code IN ('strength', 'cardio')");
  for (const Row& type : types) {
    const std::string typeId = type["id"].get<std::string>();
    // Deleted fields count too: their ids are taken, and their codes must not come back as duplicates.
    std::set<std::string> codes;
    for (const Row& field : db.select("SELECT code FROM type_fields WHERE type_id = ?", Json::array({typeId}))) {
      codes.insert(field["code"].get<std::string>());
    }
    // New fields go after the existing ones, deleted fields included. If the highest sort is 4,
    // minutes, intensity and points get 5, 6 and 7; if minutes already exists, it is skipped
    // without using a number and intensity gets 5. A type without fields starts at 1.
    auto sort = db.scalar("SELECT coalesce(max(sort), 0) + 1 FROM type_fields WHERE type_id = ?", Json::array({typeId}))
                    .get<std::int64_t>();
    for (const LoadField& field : LOAD_FIELDS) {
      if (codes.count(field.code) != 0) continue;
      // The id is derived from the type and the code, for example "abc:minutes" for type "abc", so
      // the same type gets the same field ids wherever this step runs. A random id would give each
      // device its own copy of the field.
      db.execute(
          "INSERT INTO type_fields (id, type_id, code, name, kind, unit, options, from_item, required, sort, "
          "created_by, updated_at, device_id) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, ?, 'user', ?, ?)",
          Json::array({typeId + ":" + field.code, typeId, field.code, field.name, field.kind, textOrNull(field.unit),
                       textOrNull(field.options), sort++, now, device}));
    }
    // Only a type with no main field, or with reps or minutes, is switched to daily points.
    // Another main field counts as a deliberate choice and stays, together with its aggregate.
    const Json& mainField = type["main_field"];
    if (mainField.is_null() || mainField == "reps" || mainField == "minutes") {
      db.execute("UPDATE types SET main_field = 'points', aggregate = 'day', updated_at = ?, device_id = ? WHERE id = ?",
                 Json::array({now, device, typeId}));
    }
  }
  // Lab results are too varied for one chart.
  db.execute("UPDATE types SET chart = 'none' WHERE deleted = 0 AND code = 'lab' AND chart IS NULL");
}

void setBandsHintsFormulas(Database& db, const Clock& clock) {
  const std::string device = settingDeviceId(db);
  const std::string now = utcIsoTime(clock.now());
  // Both limits must be unset: a glucose type with just one of them keeps it, and the other stays
  // NULL.
  db.execute(
      "UPDATE types SET band_low = 3, band_high = 8.5, updated_at = ?, device_id = ? "
      "WHERE deleted = 0 AND code = 'glucose' AND band_low IS NULL AND band_high IS NULL",
      Json::array({now, device}));
  db.execute(
      "UPDATE types SET hint = ?, combine = 1, updated_at = ?, device_id = ? "
      "WHERE deleted = 0 AND code IN ('strength', 'cardio') AND hint IS NULL",
      Json::array({LOAD_HINT, now, device}));
  // The points fields come from addLoadFields, one version earlier. With this formula 30 minutes
  // give 15 points at "лёгкая", 30 at "умеренная" and 60 at "высокая".
  db.execute(
      "UPDATE type_fields SET formula = ?, updated_at = ?, device_id = ? WHERE code = 'points' AND formula IS NULL "
      "AND type_id IN (SELECT id FROM types WHERE code IN ('strength', 'cardio'))",
      Json::array({LOAD_FORMULA, now, device}));
}

// The one-line journal text of a meal shows carbs and calories; protein and fat stay in the details.
void setFoodJournalCaptions(Database& db, const Clock& clock) {
  struct Caption {
    const char* code;
    const char* shortName;
    int inJournal;
  };
  // The 0 for protein and fat is stored, not left out, because in_journal has no default: NULL
  // means undecided, while 0 means kept out of the journal line.
  static const Caption CAPTIONS[] = {{"carbs", "У", 1}, {"kcal", "ккал", 1}, {"protein", "Б", 0}, {"fat", "Ж", 0}};
  const std::string device = settingDeviceId(db);
  const std::string now = utcIsoTime(clock.now());
  for (const Caption& caption : CAPTIONS) {
    db.execute(
        "UPDATE type_fields SET short = ?, in_journal = ?, updated_at = ?, device_id = ? "
        "WHERE deleted = 0 AND in_journal IS NULL AND code = ? AND type_id IN (SELECT id FROM types WHERE code = 'food')",
        Json::array({caption.shortName, caption.inJournal, now, device, caption.code}));
  }
}

}  // namespace

// Must run after appendEarlySteps on the same vector, since these steps alter tables created there
// and take their version numbers from their position.
void appendLateSteps(std::vector<MigrationStep>& steps) {
  // Version 18. The table is created without the shared synchronisation columns and gets no
  // capture triggers here, unlike the tables made with syncTableSql below.
  steps.push_back({{
      "CREATE TABLE IF NOT EXISTS stream_log (id TEXT PRIMARY KEY, profile_id TEXT, message_id TEXT, round INTEGER, "
      "at TEXT NOT NULL, model TEXT, request TEXT, raw TEXT, text TEXT, tool_calls TEXT, finish TEXT, usage TEXT, "
      "ms INTEGER, error TEXT, note TEXT)",
      "CREATE INDEX IF NOT EXISTS stream_log_at ON stream_log (at)",
  }});
  steps.push_back({{addColumnsSql("hypotheses", {"pinned INTEGER NOT NULL DEFAULT 0"})}});
  steps.push_back(
      {{addColumnsSql("messages", {"parse_status TEXT", "parse_error TEXT", "parsed_at TEXT", "parsed_by TEXT"})}});
  steps.push_back({{
      syncTableSql("person", "id TEXT PRIMARY KEY, data TEXT"),
      captureTriggersSql("person"),
  }});
  steps.push_back({{addColumnsSql("reminders", {"expects TEXT", "expects_met TEXT"})}});
  // Rules written before scopes existed were the user's own.
  steps.push_back({{"UPDATE rules SET scope = 'personal' WHERE scope IS NULL OR scope = ''"}});
  // Version 24. The default 1 for in_all puts every existing type in, while component stays NULL
  // for them. In sync_parked the key is table plus row id, so a row can be parked only once at a
  // time.
  steps.push_back({{
      addColumnsSql("types", {"in_all INTEGER NOT NULL DEFAULT 1", "component TEXT"}),
      syncTableSql("components",
                   "id TEXT PRIMARY KEY, version TEXT NOT NULL, name TEXT NOT NULL, manifest TEXT NOT NULL, "
                   "source TEXT NOT NULL DEFAULT 'builtin', enabled INTEGER NOT NULL DEFAULT 1, installed_at TEXT"),
      captureTriggersSql("components"),
      "CREATE TABLE IF NOT EXISTS sync_parked (t TEXT NOT NULL, id TEXT NOT NULL, row TEXT NOT NULL, "
      "PRIMARY KEY (t, id))",
  }});
  steps.push_back({{addColumnsSql("components", {"code TEXT", "signature TEXT"})}});
  // The current journal: live events that no live correction replaces, with their type's code and profile.
  steps.push_back({{
      "CREATE VIEW IF NOT EXISTS cur_events AS SELECT e.*, t.code AS type_code, t.profile_id AS profile_id "
      "FROM events e JOIN types t ON t.id = e.type_id "
      "WHERE e.deleted = 0 AND NOT EXISTS (SELECT 1 FROM events s WHERE s.supersedes = e.id AND s.deleted = 0)",
  }});
  // Has to come before the next step, because addLoadFields also writes types.chart.
  steps.push_back({{addColumnsSql("profiles", {"main_chart TEXT"}), addColumnsSql("types", {"chart TEXT"})}});
  steps.push_back({{addLoadFields}});
  // The procedure stands last since it fills columns that the two scripts before it create. The
  // combine column starts at 0, and only strength and cardio types without a hint are raised to 1.
  steps.push_back({{
      addColumnsSql("types", {"band_low REAL", "band_high REAL", "hint TEXT", "combine INTEGER NOT NULL DEFAULT 0"}),
      addColumnsSql("type_fields", {"formula TEXT"}),
      setBandsHintsFormulas,
  }});
  steps.push_back({{
      syncTableSql("shared_settings", "id TEXT PRIMARY KEY, data TEXT"),
      captureTriggersSql("shared_settings"),
  }});
  steps.push_back({{addColumnsSql("type_fields", {"in_journal INTEGER", "short TEXT"}), setFoodJournalCaptions}});
  // Version 32. The target is required at this version, whereas the delta and days columns added
  // in the next step are nullable, so goals created before then have NULL in both.
  steps.push_back({{
      syncTableSql("goals",
                   "id TEXT PRIMARY KEY, profile_id TEXT NOT NULL, parent_id TEXT, title TEXT NOT NULL, "
                   "kind TEXT NOT NULL, type_code TEXT NOT NULL, field TEXT, item TEXT, op TEXT, target REAL NOT NULL, "
                   "start_value REAL, start_at TEXT, due_at TEXT, status TEXT NOT NULL DEFAULT 'active', note TEXT, "
                   "created_by TEXT, reported_at TEXT, reported_mark TEXT, sort INTEGER NOT NULL DEFAULT 0, "
                   "is_test INTEGER NOT NULL DEFAULT 0, created_at TEXT"),
      "CREATE INDEX IF NOT EXISTS goals_profile ON goals (profile_id, status)",
      captureTriggersSql("goals"),
  }});
  steps.push_back({{
      addColumnsSql("goals", {"delta REAL", "days INTEGER"}),
      addColumnsSql("profiles", {"quick_templates TEXT"}),
  }});
}

}  // namespace velun::migration_steps
