/*
 * Adds types with their fields and changes their settings, field display and formulas in the
 * program in use. Input is checked before the writes, and each written row carries the time and
 * device of a repo.sync() stamp. Settings pass through one table of columns that decides both what
 * may be changed and how a value is stored. The journal flags are written and read under one rule:
 * until a type has its first flag, the main field alone is shown.
 */
#include "core/journal/type_edit.hpp"

#include "core/common/errors.hpp"
#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

// The kinds differ most in how they take a blank value: `text` leaves the column alone, while
// `optional_text` and `number` store NULL. A `flag` is stored as 0 or 1.
enum class ValueKind { text, optional_text, flag, number };

// `name` is pasted into the UPDATE statement, so it must be a fixed column name from the table
// below and not come from input.
struct EditableColumn {
  const char* name;
  ValueKind kind;
  const char* label = "";  // how a number's input is named to the person
};

// The settings the types editor may change, in the order they are written.
const EditableColumn EDITABLE_COLUMNS[] = {
    {"name", ValueKind::text},
    {"in_filter", ValueKind::flag},
    {"in_all", ValueKind::flag},
    {"chart", ValueKind::optional_text},
    {"band_low", ValueKind::number, "Нижняя граница полосы нормы"},
    {"band_high", ValueKind::number, "Верхняя граница полосы нормы"},
    {"hint", ValueKind::optional_text},
    {"combine", ValueKind::flag},
    {"status", ValueKind::text},
    {"grp", ValueKind::optional_text},
    {"threshold_rel", ValueKind::number, "Порог значимости, доля"},
    {"threshold_abs", ValueKind::number, "Порог значимости"},
};

// What a column of that kind stores for a given value; nothing when the value is not usable there.
std::optional<Json> storedValue(const EditableColumn& column, const Json& given) {
  switch (column.kind) {
    case ValueKind::text: {
      const std::string text = trim(valueText(given));
      if (text.empty()) return std::nullopt;  // name and status are never blank
      return Json(text);
    }
    case ValueKind::optional_text: {
      const std::string text = trim(valueText(given));
      return text.empty() ? Json(nullptr) : Json(text);
    }
    case ValueKind::flag:
      return Json(flagOf(Json{{"v", given}}, "v") ? 1 : 0);
    case ValueKind::number: {
      auto number = formNumber(given, column.label);
      return number ? Json(*number) : Json(nullptr);
    }
  }
  return std::nullopt;
}

// Lists and objects are stored as their JSON text. A string is passed through, because dumping
// text that is already JSON would quote it a second time.
Json jsonTextOrNull(const Json& value) {
  if (value.is_null()) return nullptr;
  return value.is_string() ? value : Json(value.dump());
}

std::optional<Row> ownField(const Repository& repo, std::string_view field_id) {
  return repo.db().selectOne(
      "SELECT f.*, t.main_field FROM type_fields f JOIN types t ON t.id = f.type_id "
      "WHERE f.id = ? AND f.deleted = 0 AND t.profile_id = ?",
      {field_id, repo.profileId()});
}

}  // namespace

// Trimming comes first, so outer spaces do not turn into underscores: " Blood-Sugar " becomes
// "blood_sugar".
std::string normalizeTypeCode(std::string_view code) {
  std::string out = toLowerText(trim(code));
  for (char& ch : out) {
    if (ch == ' ' || ch == '-') ch = '_';
  }
  return out;
}

// Other letters are refused rather than replaced: "шаги" used to be stored as "____", which names nothing
// and made the next Cyrillic code a repeat of it.
std::optional<std::string> typeCodeProblem(std::string_view code) {
  // Works on bytes: the bytes of a Cyrillic letter lie outside the allowed ranges, so one such
  // letter is enough to refuse the code. The input is normalised here, so "Blood Sugar" passes.
  for (char ch : normalizeTypeCode(code)) {
    const bool allowed = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!allowed) return "код — латиницей: буквы a–z, цифры и _";
  }
  return std::nullopt;
}

std::string addType(Repository& repo, const Json& definition, const AddTypeOptions& options) {
  const std::string code = normalizeTypeCode(textOf(definition, "code"));
  const std::string name = trim(textOf(definition, "name"));
  if (code.empty() || name.empty()) throw UserError("у типа нет кода или названия");
  if (auto problem = typeCodeProblem(code)) throw UserError(*problem);
  const Json fields =
      definition.contains("fields") && definition["fields"].is_array() ? definition["fields"] : Json::array();
  const std::string group = trim(textOf(definition, "grp"));
  checkStoredRow("types", Json{{"code", code}, {"name", name}, {"grp", group}});
  for (const Json& field : fields) checkStoredRow("type_fields", field);
  const std::string id = newId();
  // The repeat check, the sort number and the inserts share one transaction, so a failing field
  // takes the type with it and no other thread can claim the code in between.
  return repo.db().transaction([&] {
    // Deleted types keep their code: records synchronised from elsewhere may still point at it.
    if (repo.db().scalar("SELECT count(*) FROM types WHERE profile_id = ? AND code = ?", {repo.profileId(), code}) !=
        0) {
      throw UserError("тип " + code + " уже есть");
    }
    // The first type gets -1 + 1 = 0; after a highest sort of 4 the next gets 5. Deleted types
    // count as well.
    const Json sort =
        repo.db().scalar("SELECT coalesce(max(sort), -1) + 1 FROM types WHERE profile_id = ?", {repo.profileId()});
    // The first field becomes the main one. Without fields it stays NULL until addFieldFromEditor
    // fills it.
    const Json main_field = fields.empty() ? Json(nullptr) : Json(textOf(fields[0], "code"));
    Stamp stamp = repo.sync();
    repo.db().execute(
        "INSERT INTO types (id, profile_id, code, name, has_items, main_field, grp, in_filter, status, created_by, "
        "sort, updated_at, device_id) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?)",
        {id, repo.profileId(), code, name, flagOf(definition, "has_items") ? 1 : 0, main_field,
         group.empty() ? name : group, options.status, options.created_by, sort, stamp.updated_at, stamp.device_id});
    int field_sort = 0;
    for (const Json& field : fields) {
      repo.db().execute(
          "INSERT INTO type_fields (id, type_id, code, name, kind, unit, options, from_item, required, sort, "
          "created_by, updated_at, device_id) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, ?)",
          {newId(), id, textOf(field, "code"), textOf(field, "name"),
           textOf(field, "kind").empty() ? std::string("text") : textOf(field, "kind"),
           field.value("unit", Json(nullptr)), jsonTextOrNull(field.value("options", Json(nullptr))), field_sort++,
           options.created_by, stamp.updated_at, stamp.device_id});
    }
    return id;
  });
}

void updateType(Repository& repo, std::string_view type_id, const Json& changes) {
  if (!changes.is_object()) return;
  checkStoredRow("types", changes);
  if (!loadType(repo, type_id)) throw UserError("типа [" + shortId(type_id) + "] нет");
  // Every value is read before anything is written: one unreadable input changes nothing.
  std::vector<std::pair<const char*, Json>> writes;
  // Walking the table and not the changes is what ignores unknown keys. For {name: " ", hint: ""}
  // the name yields nothing and stays, while the hint becomes NULL.
  for (const EditableColumn& column : EDITABLE_COLUMNS) {
    if (!changes.contains(column.name)) continue;
    if (auto value = storedValue(column, changes[column.name])) writes.emplace_back(column.name, std::move(*value));
  }
  repo.db().transaction([&] {
    for (const auto& [name, value] : writes) {
      Stamp stamp = repo.sync();
      repo.db().execute(std::string("UPDATE types SET ") + name +
                            " = ?, updated_at = ?, device_id = ? WHERE id = ? AND profile_id = ?",
                        {value, stamp.updated_at, stamp.device_id, type_id, repo.profileId()});
    }
  });
}

void setFieldJournal(Repository& repo, std::string_view field_id, const Json& changes) {
  checkStoredRow("type_fields", changes);
  repo.db().transaction([&] {
    auto field = ownField(repo, field_id);
    if (!field) throw UserError("поля [" + shortId(field_id) + "] нет");
    const Json type_id = (*field)["type_id"];
    Stamp stamp = repo.sync();
    const bool configured =
        repo.db().scalar(
            "SELECT count(*) FROM type_fields WHERE type_id = ? AND deleted = 0 AND in_journal IS NOT NULL",
            {type_id}) != 0;
    // Once one flag is set, fieldShownInJournal stops falling back to the main field. So the first
    // change, even of just the short label, writes that default out as flags: with main field
    // "ml", turning on "note" first gives ml 1 and note 0, and the update below then sets note to
    // 1. Without this step ml would vanish from the journal line.
    if (!configured) {
      repo.db().execute(
          "UPDATE type_fields SET in_journal = CASE WHEN code = ? THEN 1 ELSE 0 END, updated_at = ?, device_id = ? "
          "WHERE type_id = ? AND deleted = 0 AND in_journal IS NULL",
          {(*field)["main_field"], stamp.updated_at, stamp.device_id, type_id});
    }
    if (changes.contains("in_journal")) {
      repo.db().execute("UPDATE type_fields SET in_journal = ?, updated_at = ?, device_id = ? WHERE id = ?",
                        {flagOf(changes, "in_journal") ? 1 : 0, stamp.updated_at, stamp.device_id, field_id});
    }
    // An absent key leaves the short label as it is; a blank one clears it.
    if (changes.contains("short")) {
      const std::string label = trim(valueText(changes["short"]));
      repo.db().execute("UPDATE type_fields SET short = ?, updated_at = ?, device_id = ? WHERE id = ?",
                        {label.empty() ? Json(nullptr) : Json(label), stamp.updated_at, stamp.device_id, field_id});
    }
  });
}

void setFieldFormula(Repository& repo, std::string_view field_id, const Json& formula) {
  // This check is what confines the change to the current profile, as the UPDATE itself filters by
  // field id alone.
  if (!ownField(repo, field_id)) throw UserError("поля [" + shortId(field_id) + "] нет");
  checkStoredText("type_fields", "formula", formula);
  Stamp stamp = repo.sync();
  repo.db().execute(
      "UPDATE type_fields SET formula = ?, updated_at = ?, device_id = ? WHERE id = ?",
      {formula.is_object() ? Json(formula.dump()) : Json(nullptr), stamp.updated_at, stamp.device_id, field_id});
}

bool fieldShownInJournal(const Json& type, const Json& field) {
  // One field with a flag of any value, even 0, makes the type configured; from then on each
  // field's own flag decides. So a type can end up with no shown field at all.
  bool configured = false;
  for (const Json& each : fieldsOf(type)) configured = configured || !each.value("in_journal", Json()).is_null();
  if (configured) return flagOf(field, "in_journal");
  return textOf(field, "code") == textOf(type, "main_field");
}

}  // namespace velun
