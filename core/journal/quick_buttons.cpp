/*
 * Turns journal records into one-press buttons, writes and takes back the presses, and suggests
 * buttons for records that keep recurring. templateOf reduces a record to what can be repeated,
 * and sameTemplate compares such templates wherever the code asks whether a button already exists.
 * A press first stores a chat message, then ties its events to that message's id; the returned ids
 * are what undoQuickButton needs. Events from presses are marked "quick", which keeps them out of
 * later suggestions.
 */
#include "core/journal/quick_buttons.hpp"

#include <algorithm>
#include <map>

#include "core/common/errors.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/amount_conversion.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/items.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/types.hpp"
#include "core/storage/chat_messages.hpp"

namespace velun {
namespace {

// Missing keys, nulls and non-string values all read as "", so callers need no checks of their
// own.
std::string text(const Json& object, const char* key) {
  return object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : std::string();
}

std::string pressText(const Json& button) {
  const std::string icon = trim(text(button, "icon"));
  const std::string label = trim(text(button, "label"));
  return icon.empty() ? label : icon + " " + label;
}

// Drops "at" and "from" from the assumed codes: a press writes the current time, so a guess about
// the old record's time no longer applies.
Json templateOf(const Json& record) {
  Json assumed = Json::array();
  for (const Json& code : record.value("assumed", Json::array())) {
    if (code.is_string() && code != "at" && code != "from") assumed.push_back(code);
  }
  return {{"type", record.value("type_code", Json(""))},
          {"item", text(record, "item_name")},
          {"amount", record.value("amount", Json())},
          {"amount_unit", record.value("amount_unit", Json())},
          {"data", record.contains("data") && record["data"].is_object() ? record["data"] : Json::object()},
          {"assumed", assumed}};
}

// Missing or null data counts as {}, so a button without data still matches a record whose data is
// empty.
Json dataOf(const Json& entry) {
  return entry.contains("data") && entry["data"].is_object() ? entry["data"] : Json::object();
}

// Values are compared, not their spelling: a stored record keeps 24.0 where a button that came back
// through the page holds 24, and JSON's == compares numbers by value, also inside objects. A text
// never equals a number: number fields are stored as numbers by every writer. Items compare the way
// the dictionary finds them when the button is pressed.
bool sameTemplate(const Json& a, const Json& b) {
  // Type, item, amount and data decide; the unit and the assumed codes do not take part.
  return text(a, "type") == text(b, "type") && normalizeText(text(a, "item")) == normalizeText(text(b, "item")) &&
         a.value("amount", Json()) == b.value("amount", Json()) && dataOf(a) == dataOf(b);
}

}  // namespace

std::string defaultQuickIcon(std::string_view type_code, std::string_view item_name) {
  const std::string item = toLowerText(item_name);
  // The item's name goes before the type, so a coffee recorded as food gets the cup and not the
  // plate.
  if (item.find("коф") != std::string::npos || item.find("чай") != std::string::npos) return "☕";
  static const std::map<std::string, std::string, std::less<>> icons = {
      {"food", "🍽"},    {"med", "💊"},     {"smoke", "🚬"}, {"vape", "💨"},  {"glucose", "🩸"}, {"symptom", "🤕"},
      {"sleep", "😴"},   {"strength", "🏋"}, {"cardio", "🚶"}, {"expense", "₽"}, {"stool", "🚽"},  {"lab", "🧪"}};
  auto found = icons.find(type_code);
  return found == icons.end() ? "•" : found->second;
}

// The label falls back from the item's name to the type's name and then to its code, so a record
// without an item still gives a readable button.
Json quickButtonFromRecord(const Json& record) {
  std::string label = text(record, "item_name");
  if (label.empty()) label = text(record, "type_name");
  if (label.empty()) label = text(record, "type_code");
  return {{"label", label},
          {"icon", defaultQuickIcon(text(record, "type_code"), text(record, "item_name"))},
          {"events", Json::array({templateOf(record)})}};
}

bool hasQuickButtonFor(const Json& buttons, const Json& record) {
  const Json wanted = templateOf(record);
  for (const Json& button : buttons.is_array() ? buttons : Json::array()) {
    // Only buttons with a single event count here. suggestQuickButtons adds a wider check for
    // those with several.
    const Json events = button.value("events", Json::array());
    if (events.size() == 1 && sameTemplate(events[0], wanted)) return true;
  }
  return false;
}

// Works in two passes: all types are resolved first, and events are inserted only after that. If
// the second of two entries names an unknown type, the first has therefore not been written
// either.
QuickRecording recordQuickButton(Repository& repo, const Json& button) {
  const std::string quote = pressText(button);
  QuickRecording recording;
  recording.messageId = addMessage(repo, "quick", quote);
  const Json events = button.value("events", Json::array());
  std::vector<Row> types;
  for (const Json& entry : events) {
    auto type = repo.db().selectOne(
        "SELECT id FROM types WHERE profile_id = ? AND code = ? AND deleted = 0 AND status = 'active'",
        {repo.profileId(), text(entry, "type")});
    if (!type) {
      // The message had to exist before the events, so a refused press takes it back.
      repo.softDelete("messages", recording.messageId);
      throw UserError("В этой программе нет вида записей «" + text(entry, "type") + "» — кнопка «" +
                      trim(text(button, "label")) + "» из другой программы.");
    }
    types.push_back(*loadType(repo, (*type)["id"].get<std::string>()));
  }
  const Rows measures = listMeasures(repo);
  // Read once, so all events of one press carry the same time.
  const std::string now = repo.nowIso();
  for (size_t index = 0; index < events.size(); ++index) {
    const Json& entry = events[index];
    const Json& type = types[index];
    const std::string type_id = type["id"];
    Json item = nullptr;
    const std::string item_name = trim(text(entry, "item"));
    if (!item_name.empty()) {
      // An item missing from the dictionary is created on the spot, so a button keeps working in a
      // program that never had it.
      auto found = findItem(repo, type_id, item_name);
      if (found) {
        item = *found;
      } else {
        ItemOptions options;
        options.source = "кнопка";
        options.created_by = "user";
        item = createItem(repo, type_id, item_name, options);
      }
    }
    Json data = entry.value("data", Json::object());
    if (!data.is_object()) data = Json::object();
    const Json amount = entry.value("amount", Json());
    if (item.is_object()) {
      const Json composition = itemComposition(type, item, amount.is_number() ? std::optional<double>(amount.get<double>()) : std::nullopt,
                                               text(entry, "amount_unit"), measures);
      // Keys of the composition replace equal ones from the button and the rest stay: {a: 1, b: 2}
      // updated with {b: 3, c: 4} gives {a: 1, b: 3, c: 4}.
      if (composition.is_object()) data.update(composition);  // the item's composition wins
    }
    recording.eventIds.push_back(insertEvent(repo, {{"type_id", type_id},
                                                    {"item_id", item.is_object() ? item["id"] : Json()},
                                                    {"at", now},
                                                    {"amount", amount},
                                                    {"amount_unit", entry.value("amount_unit", Json())},
                                                    {"data", data},
                                                    {"assumed", entry.value("assumed", Json::array())},
                                                    {"quote", quote},
                                                    {"created_by", "user"},
                                                    {"origin", "quick"},
                                                    {"message_id", recording.messageId}}));
  }
  return recording;
}

// Items created by the press are not listed in the recording, so they stay in the dictionary.
void undoQuickButton(Repository& repo, const QuickRecording& recording) {
  for (const auto& id : recording.eventIds) deleteEvent(repo, id);
  repo.softDelete("messages", recording.messageId);
}

Json suggestQuickButtons(const Repository& repo, const Json& existing, TimePoint now) {
  const std::string from = localIsoTime(now - std::chrono::hours(24 * 14));
  // The end lies a minute ahead so that a record written just now still falls inside the range.
  const std::string to = localIsoTime(now + std::chrono::minutes(1));
  struct Group {
    Json record;
    int count = 0;
  };
  std::vector<Group> groups;
  for (const Row& event : listEvents(repo, from, to)) {
    // Records with a start time of their own are skipped, since a press writes only a single
    // moment.
    if (!event.value("at_from", Json()).is_null() || text(event, "origin") == "quick") continue;
    const Json wanted = templateOf(event);
    // A linear search, because equality here is sameTemplate and not a sortable key. The first
    // record met stands for its group and later supplies the button's label and template.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return sameTemplate(templateOf(g.record), wanted); });
    if (group == groups.end()) groups.push_back({event, 1});
    else ++group->count;
  }
  // Stable, so groups with equal counts keep the order in which they were met: counts 2, 5, 3
  // become 5, 3, 2, and the 2 is then passed over.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.count > b.count; });
  Json suggestions = Json::array();
  for (const Group& group : groups) {
    if (group.count < 3 || hasQuickButtonFor(existing, group.record)) continue;
    // A template inside any existing button counts as covered too.
    bool covered = false;
    for (const Json& button : existing.is_array() ? existing : Json::array()) {
      // A button that writes coffee and a cigarette together thus also rules out a suggestion for
      // the coffee alone.
      for (const Json& entry : button.value("events", Json::array())) covered = covered || sameTemplate(entry, templateOf(group.record));
    }
    if (covered) continue;
    Json button = quickButtonFromRecord(group.record);
    button["count"] = group.count;
    suggestions.push_back(button);
    // Only accepted suggestions count towards the six, so covered groups take up no places.
    if (suggestions.size() == 6) break;
  }
  return suggestions;
}

}  // namespace velun
