/*
 * Reads, normalises and stores the one person record, held as JSON text in the row 'me' of the
 * person table. Reading and saving both go through normalizePerson, which builds a new object from
 * the known keys, so unknown keys fall away and callers find every field present. savePerson
 * normalises, checks the limits, skips an unchanged record and writes the row. saveAboutMe lays
 * the form's fields over the stored record and passes the result to savePerson inside one
 * transaction.
 */
#include "core/storage/person.hpp"

#include <algorithm>
#include <array>

#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/storage/data_rows.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

// Yields '' for a non-object, a missing key or a value that is not a string. The contains check
// must come first, since [] on a const object needs the key to exist.
std::string text(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return {};
  return object[key].get<std::string>();
}

std::string trimmed(const Json& object, const char* key) { return trim(text(object, key)); }

// The match is exact, including case. A travel value of "bus", for instance, is not in its list
// and becomes the fallback "mt".
template <size_t N>
std::string oneOf(const std::string& value, const std::array<const char*, N>& allowed, const char* fallback) {
  return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return value == a; }) ? value : fallback;
}

// A value the person entered as "name" of a list entry: only entries with a name survive.
bool hasName(const Json& entry) { return entry.is_object() && !trimmed(entry, "name").empty(); }

// Values are kept or dropped by type, never converted: an amount of 5 stays 5, while the string
// "5" becomes null. Running the result through again gives the same event, which savePerson relies
// on when it compares buttons.
Json normalizeEvent(const Json& event) {
  Json amount = nullptr;
  if (event.contains("amount") && event["amount"].is_number()) amount = event["amount"];
  Json unit = nullptr;
  if (event.contains("amount_unit") && event["amount_unit"].is_string()) unit = event["amount_unit"];
  Json assumed = Json::array();
  if (event.contains("assumed") && event["assumed"].is_array()) {
    for (const Json& code : event["assumed"]) {
      if (code.is_string()) assumed.push_back(code);
    }
  }
  return Json{{"type", text(event, "type")},
              {"item", trimmed(event, "item")},
              {"amount", amount},
              {"amount_unit", unit},
              {"data", event.contains("data") && event["data"].is_object() ? event["data"] : Json::object()},
              {"assumed", assumed}};
}

// Ids end up as text, so 7 and "7" name the same button. Other types give '', which makes
// normalizeQuick drop the button.
std::string idText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  return {};
}

// Keeps a button only if it has an id, a label and at least one event with a type; the order of
// the list is preserved.
Json normalizeQuick(const Json& list) {
  Json buttons = Json::array();
  if (!list.is_array()) return buttons;
  for (const Json& button : list) {
    if (!button.is_object()) continue;
    const std::string id = button.contains("id") ? idText(button["id"]) : "";
    const std::string label = trimmed(button, "label");
    const bool has_events = button.contains("events") && button["events"].is_array();
    if (id.empty() || label.empty() || (!has_events && text(button, "type").empty())) continue;
    // A button without an events array describes its single event in its own fields, so it is
    // wrapped as a list of one. {"id": 7, "label": "Tea", "type": "drink", "amount": 200} becomes
    // id "7" with one event of type "drink" and amount 200.
    Json source_events = has_events ? button["events"] : Json::array({button});
    Json events = Json::array();
    for (const Json& event : source_events) {
      if (event.is_object() && !text(event, "type").empty()) events.push_back(normalizeEvent(event));
    }
    // Reached when the events array is empty or none of its entries has a type; a type on the
    // button itself does not help then, because the array takes precedence.
    if (events.empty()) continue;
    buttons.push_back({{"id", id}, {"label", label}, {"icon", trimmed(button, "icon")}, {"events", events}});
  }
  return buttons;
}

}  // namespace

Json normalizePerson(const Json& input) {
  // Input that is not an object is treated as an empty one and yields the full set of defaults.
  const Json source = input.is_object() ? input : Json::object();
  static constexpr std::array<const char*, 3> kInsurance{"oms", "dms", "paid"};
  static constexpr std::array<const char*, 5> kTravel{"mt", "auto", "taxi", "pd", "bc"};
  static constexpr std::array<const char*, 3> kPriority{"cheaper", "closer", "faster"};
  static constexpr std::array<const char*, 5> kPlaceKinds{"аптека", "клиника", "врач", "лаборатория", "другое"};

  Json places = Json::array();
  if (source.contains("places") && source["places"].is_array()) {
    for (const Json& place : source["places"]) {
      if (!hasName(place)) continue;
      // A named place of an unknown kind is kept under "другое" rather than lost.
      places.push_back({{"kind", oneOf(trimmed(place, "kind"), kPlaceKinds, "другое")},
                        {"name", trimmed(place, "name")},
                        {"address", trimmed(place, "address")},
                        {"url", trimmed(place, "url")},
                        {"note", trimmed(place, "note")}});
    }
  }
  Json instruments = Json::array();
  if (source.contains("instruments") && source["instruments"].is_array()) {
    for (const Json& instrument : source["instruments"]) {
      if (!hasName(instrument)) continue;
      instruments.push_back({{"name", trimmed(instrument, "name")},
                             {"measures", trimmed(instrument, "measures")},
                             {"precision", trimmed(instrument, "precision")},
                             {"model", trimmed(instrument, "model")},
                             {"note", trimmed(instrument, "note")}});
    }
  }
  // Insurance and priority may stay empty, but travel always has a value. Only the boolean true
  // turns quick_icons on; 1 or "true" gives false.
  return Json{{"city", text(source, "city")},
              {"district", text(source, "district")},
              {"insurance", oneOf(text(source, "insurance"), kInsurance, "")},
              {"dms", text(source, "dms")},
              {"travel", oneOf(text(source, "travel"), kTravel, "mt")},
              {"priority", oneOf(text(source, "priority"), kPriority, "")},
              {"places", places},
              {"instruments", instruments},
              {"quick", normalizeQuick(source.value("quick", Json::array()))},
              {"quick_icons", source.contains("quick_icons") && source["quick_icons"] == true}};
}

Json getPerson(const Repository& repo) {
  Json data = repo.db().scalar("SELECT data FROM person WHERE id = 'me' AND deleted = 0");
  // A missing or deleted row gives the defaults, so callers need no separate case for a person not
  // yet saved.
  if (!data.is_string()) return normalizePerson(Json::object());
  return normalizePerson(parseJsonOr(data.get<std::string>(), Json::object()));
}

Json savePerson(Repository& repo, const Json& person) {
  Json normalized = normalizePerson(person);
  const std::string text = dumpJson(normalized);
  checkStoredText("person", "data", text);
  // Saving what is stored already would only stamp the row and queue it for every device again.
  const Json stored = repo.db().scalar("SELECT data FROM person WHERE id = 'me' AND deleted = 0");
  // The comparison is on the stored text, not on what it means: a row that normalises to the same
  // record but was written in another form is still rewritten.
  if (stored.is_string() && stored.get_ref<const std::string&>() == text) return normalized;
  // Every writer of a quick button comes here; a button kept as it was is not checked again.
  const Json before = getPerson(repo)["quick"];
  // Both sides are normalised, so an untouched button compares equal as a whole object. Changing
  // the label of one button out of five checks that one only, and reordering them checks none.
  for (const Json& button : normalized["quick"]) {
    if (std::find(before.begin(), before.end(), button) == before.end()) checkStoredRow("quick_buttons", button);
  }
  writeDataRow(repo, "person", "me", text);
  return normalized;
}

Json saveAboutMe(Repository& repo, const Json& form) {
  // The fields quick and quick_icons are absent from this list, so they are ignored if the form
  // carries them.
  static constexpr std::array<const char*, 8> kOwnFields{"city",     "district", "insurance", "dms",
                                                         "travel",   "priority", "places",    "instruments"};
  return repo.db().transaction([&] {
    Json person = getPerson(repo);
    for (const char* key : kOwnFields) {
      // Presence decides, not content: a key missing from the form keeps the stored value, while
      // an empty "places" array clears the list.
      if (form.is_object() && form.contains(key)) person[key] = form[key];
    }
    return savePerson(repo, person);
  });
}

}  // namespace velun
