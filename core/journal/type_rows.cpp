/*
 * Reads members of JSON rows whose shape is not certain: a row that is no object, a missing key or
 * a value of the wrong type gives an empty result. The type and field readers build on these
 * lookups.
 */
#include "core/journal/type_rows.hpp"

#include "core/common/json_read.hpp"

namespace velun {

// Returns a reference into the row, valid while the row lives; the static null gives the fallback
// the same lasting address.
const Json& memberOf(const Json& row, std::string_view key) {
  static const Json kNone;
  if (!row.is_object()) return kNone;
  auto found = row.find(key);
  return found == row.end() ? kNone : *found;
}

std::string typeGroup(const Json& type) {
  std::string grp = textOf(type, "grp");
  return grp.empty() ? textOf(type, "name") : grp;
}

std::string textOf(const Json& row, std::string_view key) {
  if (!row.is_object()) return "";
  auto found = row.find(key);
  return found != row.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool flagOf(const Json& row, std::string_view key) {
  if (!row.is_object()) return false;
  auto found = row.find(key);
  if (found == row.end()) return false;
  if (found->is_boolean()) return found->get<bool>();
  if (found->is_number()) return found->get<double>() != 0;
  return false;
}

Json parsedJsonOf(const Json& row, std::string_view key) {
  if (!row.is_object()) return nullptr;
  auto found = row.find(key);
  if (found == row.end()) return nullptr;
  if (!found->is_string()) return *found;
  Json parsed = parseJson(found->get<std::string>());
  return parsed.is_discarded() ? Json(nullptr) : parsed;
}

const Json& fieldsOf(const Json& type) {
  static const Json none = Json::array();
  if (!type.is_object()) return none;
  auto found = type.find("fields");
  return found != type.end() && found->is_array() ? *found : none;
}

// The pointer leads into the type's own list, so it must not outlive the type or a change to that
// list. The first match wins, hidden fields included.
const Json* findField(const Json& type, std::string_view code) {
  for (const Json& field : fieldsOf(type)) {
    if (textOf(field, "code") == code) return &field;
  }
  return nullptr;
}

}  // namespace velun
