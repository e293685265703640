/*
 * Writes type definitions to the types and type_fields tables and reads them back as rows with a
 * `fields` list inside. Seeding checks the whole input, then inserts it in one transaction,
 * numbering types and fields by position; reads order by those numbers. JSON columns become text
 * on the way in and are parsed on the way out. List reads go through a kept copy, while a single
 * type is read straight from the database.
 */
#include "core/journal/types.hpp"

#include <map>

#include "core/common/ids.hpp"
#include "core/common/json_read.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

Json orNull(const Json& def, const char* key) { return def.contains(key) ? def[key] : Json(nullptr); }

// Any non-zero number counts as 1, so 2 becomes 1. Text is not interpreted: "1" yields the
// fallback, like a missing or null key.
int flag(const Json& def, const char* key, int fallback) {
  if (!def.contains(key) || def[key].is_null()) return fallback;
  const Json& value = def[key];
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number()) return value.get<double>() != 0 ? 1 : 0;
  return fallback;
}

// Keeps "not set" (NULL) apart from an explicit 0, which flag() alone would merge.
Json flagOrNull(const Json& def, const char* key) {
  if (!def.contains(key) || def[key].is_null()) return nullptr;
  return flag(def, key, 0);
}

// JSON-valued columns hold text; a definition may carry them parsed or already as text.
Json jsonText(const Json& def, const char* key) {
  // Text is taken as already being JSON. Dumping it again would add quotes, and '["a"]' would read
  // back as a string instead of a list.
  if (!def.contains(key) || def[key].is_null()) return nullptr;
  return def[key].is_string() ? def[key] : Json(def[key].dump());
}

Json parsedJson(const Json& text) {
  if (!text.is_string()) return text;
  Json parsed = parseJson(text.get<std::string>());
  return parsed.is_discarded() ? Json(nullptr) : parsed;
}

}  // namespace

// The result is keyed by code: if two definitions share one, both are inserted and the map keeps
// the id of the later.
std::map<std::string, std::string> seedTypes(Repository& repo, const std::string& profile_id, const Json& definitions) {
  std::map<std::string, std::string> ids;
  // Definitions may come from an imported file: all of them are checked before anything is written.
  for (const Json& def : definitions) {
    checkStoredRow("types", def);
    for (const Json& field : def.value("fields", Json::array())) checkStoredRow("type_fields", field);
  }
  // One stamp serves the whole call, so the rows of one seeding carry the same time and device.
  Stamp stamp = repo.sync();
  repo.db().transaction([&] {
    int type_sort = 0;
    for (const Json& def : definitions) {
      const std::string type_id = newId();
      const std::string name = def.value("name", std::string());
      // A definition that leaves them out gets in_filter and in_all on, has_items and combine off,
      // aggregate "none" and its own name as group. Status and author are fixed here, whatever the
      // definition says.
      repo.db().execute(
          "INSERT INTO types (id, profile_id, code, name, has_items, main_field, threshold_rel, threshold_abs, "
          "aggregate, grp, in_filter, status, created_by, sort, updated_at, device_id, in_all, component, chart, "
          "band_low, band_high, hint, combine) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'active', 'user', ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?)",
          {type_id, profile_id, def.value("code", std::string()), name, flag(def, "has_items", 0),
           orNull(def, "main_field"), orNull(def, "threshold_rel"), orNull(def, "threshold_abs"),
           def.contains("aggregate") && def["aggregate"].is_string() ? def["aggregate"] : Json("none"),
           def.contains("grp") && def["grp"].is_string() ? def["grp"] : Json(name), flag(def, "in_filter", 1),
           type_sort++, stamp.updated_at, stamp.device_id, flag(def, "in_all", 1), orNull(def, "chart"),
           orNull(def, "band_low"), orNull(def, "band_high"), orNull(def, "hint"), flag(def, "combine", 0)});
      ids[def.value("code", std::string())] = type_id;
      // Restarts for each type: three fields get 0, 1 and 2, and a field added later by a proposal
      // continues with 3.
      int field_sort = 0;
      for (const Json& field : def.value("fields", Json::array())) {
        repo.db().execute(
            "INSERT INTO type_fields (id, type_id, code, name, kind, unit, options, from_item, required, sort, "
            "created_by, updated_at, device_id, hidden, formula, in_journal, short) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'user', ?, ?, 0, ?, ?, ?)",
            {newId(), type_id, field.value("code", std::string()), field.value("name", std::string()),
             field.value("kind", std::string("text")), orNull(field, "unit"), jsonText(field, "options"),
             flag(field, "from_item", 0), flag(field, "required", 0), field_sort++, stamp.updated_at, stamp.device_id,
             jsonText(field, "formula"), flagOrNull(field, "in_journal"), orNull(field, "short")});
      }
    }
  });
  return ids;
}

namespace {

Row parsedField(Row field) {
  field["options"] = parsedJson(field["options"]);
  field["formula"] = parsedJson(field["formula"]);
  return field;
}

// Uses the same filter and order as readTypes, so a type loaded alone has the same fields as in
// the list. Hidden fields are included.
void attachFields(const Repository& repo, Row& type) {
  Rows fields =
      repo.db().select("SELECT * FROM type_fields WHERE type_id = ? AND deleted = 0 ORDER BY sort, rowid", {type["id"]});
  Json list = Json::array();
  for (Row& field : fields) list.push_back(parsedField(std::move(field)));
  type["fields"] = std::move(list);
}

}  // namespace

namespace {

// Without with_proposed only active types come back; with it the status filter is dropped
// altogether, so a type of whatever status is returned.
Rows readTypes(const Repository& repo, bool with_proposed) {
  Rows types = repo.db().select(std::string("SELECT * FROM types WHERE profile_id = ? AND deleted = 0") +
                                    (with_proposed ? "" : " AND status = 'active'") + " ORDER BY sort, rowid",
                                {repo.profileId()});
  // One query for the fields of all types: the types are read before every assistant turn.
  std::map<std::string, Json> fields;
  for (Row& field : repo.db().select(
           "SELECT f.* FROM type_fields f JOIN types t ON t.id = f.type_id WHERE t.profile_id = ? AND t.deleted = 0 "
           "AND f.deleted = 0 ORDER BY f.sort, f.rowid",
           {repo.profileId()})) {
    // The type id has to be read before the field is moved into the list below. Rows arrive in
    // sort order, so each list is built already ordered.
    Json& list = fields[field["type_id"].get<std::string>()];
    if (list.is_null()) list = Json::array();
    list.push_back(parsedField(std::move(field)));
  }
  for (Row& type : types) {
    auto found = fields.find(type["id"].get<std::string>());
    // A type without fields still gets an empty list, so readers can rely on `fields` being an
    // array.
    type["fields"] = found == fields.end() ? Json::array() : std::move(found->second);
  }
  return types;
}

}  // namespace

// The key holds the program's id and the variant, which keeps the lists of different programs, and
// those with and without proposed types, apart.
std::shared_ptr<const Rows> sharedTypes(const Repository& repo, bool with_proposed) {
  return keptRead<Rows>(repo.db(), repo.shared().reads, "types",
                        "types " + repo.profileId() + (with_proposed ? " with proposed" : ""),
                        [&] { return readTypes(repo, with_proposed); });
}

// Copies the shared rows, so the caller may change its list without touching the kept one.
Rows loadTypes(const Repository& repo, bool with_proposed) { return *sharedTypes(repo, with_proposed); }

// Queries the tables directly, so a check made inside a transaction sees the rows written earlier
// in it. A type of another program gives nothing, just as an unknown id does.
std::optional<Row> loadType(const Repository& repo, std::string_view type_id) {
  auto type = repo.db().selectOne("SELECT * FROM types WHERE id = ? AND profile_id = ? AND deleted = 0",
                                  {type_id, repo.profileId()});
  if (type) attachFields(repo, *type);
  return type;
}

}  // namespace velun
