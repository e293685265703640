/*
 * Reads and changes the person's quick buttons, which live in the `quick` list of the person
 * record. The read side joins that list with the loaded types to give each button a readable line,
 * and adds the program's templates and the suggestions. The changing functions load the whole
 * record with getPerson, rework the list and hand the record back to savePerson. A press runs
 * inside pressOnce, so its answer is remembered under the press id, and an undo starts from the
 * message that the press left.
 */
#include "core/journal/quick_settings.hpp"

#include <set>

#include "core/common/errors.hpp"
#include "core/common/ids.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/event_line.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/quick_buttons.hpp"
#include "core/journal/quick_presses.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"
#include "core/storage/person.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

// Yields a pointer into `types`, so the rows must outlive it; null when none of them has the code.
const Json* typeByCode(const Rows& types, std::string_view code) {
  for (const Row& type : types) {
    if (textOf(type, "code") == code) return &type;
  }
  return nullptr;
}

// A template read like the record it writes.
std::string templateLine(const Json& entry, const Rows& types) {
  const std::string code = textOf(entry, "type");
  const std::string item = trim(textOf(entry, "item"));
  const Json* type = typeByCode(types, code);
  // A type that is not among the rows still gives a readable line: code "tea" with item "green"
  // reads "tea green", and without an item just "tea".
  if (!type) return item.empty() ? code : code + " " + item;
  const Json data = entry.value("data", Json::object()).is_object() ? entry["data"] : Json::object();
  Json value = nullptr;
  const std::string main = textOf(*type, "main_field");
  // The value is derived from the type's main field in the data. The `contains` check must stay
  // first, because reading a missing key through a const Json is undefined. A main value that is
  // no number leaves null.
  if (data.contains(main)) {
    if (auto number = parseNumber(data[main])) value = *number;
  }
  return eventLine({{"data", data},
                    {"item_name", item},
                    {"amount", entry.value("amount", Json())},
                    {"amount_unit", entry.value("amount_unit", Json())},
                    {"value", value}},
                   *type);
}

bool allTypesPresent(const Json& button, const Rows& types) {
  // A button without events is refused too, since it would write nothing. One event of an unknown
  // type is enough to refuse the whole button.
  const Json events = button.value("events", Json::array());
  if (!events.is_array() || events.empty()) return false;
  for (const Json& entry : events) {
    if (!typeByCode(types, textOf(entry, "type"))) return false;
  }
  return true;
}

Json withLine(Json button, const Rows& types) {
  button["line"] = quickButtonLine(button, types);
  return button;
}

Json parsedList(const Json& text) {
  if (!text.is_string()) return Json::array();
  Json parsed = parseJson(text.get<std::string>());
  return parsed.is_array() ? parsed : Json::array();
}

Row currentRecord(const Repository& repo, std::string_view record_id) {
  // Fewer than four characters are not looked up at all, and end in the same error as a prefix
  // that matches nothing.
  auto record = record_id.size() >= 4 ? findEventByPrefix(repo, record_id) : std::nullopt;
  if (!record) throw UserError("записи [" + shortId(record_id) + "] нет");
  return *record;
}

}  // namespace

const Json& quickIconPalette() {
  static const Json palette = Json::array({"☕", "🍵", "🥛", "💧", "🍽", "🍎", "🍞", "🍬", "🍺", "🚬", "💨", "💊", "💉", "🌅",
                                           "🌙", "🩸", "⚖", "🏃", "🚶", "🏋", "😴", "🤕", "🚽", "🧪", "₽", "✅", "⭐", "•"});
  return palette;
}

std::string quickButtonLine(const Json& button, const Rows& types) {
  std::string line;
  for (const Json& entry : button.value("events", Json::array())) {
    line += (line.empty() ? "" : " + ") + templateLine(entry, types);
  }
  return line;
}

Json quickSettings(const Repository& repo, TimePoint now) {
  const Json person = getPerson(repo);
  const Rows types = loadTypes(repo);
  Json buttons = Json::array();
  std::set<std::string> labels;
  for (const Json& button : person["quick"]) {
    buttons.push_back(withLine(button, types));
    labels.insert(textOf(button, "label"));
  }

  auto profile = repo.db().selectOne("SELECT name, quick_templates FROM profiles WHERE id = ?", {repo.profileId()});
  Json offered = Json::array();
  for (const Json& entry : profile ? parsedList((*profile)["quick_templates"]) : Json::array()) {
    const std::string label = trim(textOf(entry, "label"));
    // Trimmed template labels are compared with the person's labels, so " Tea " is skipped when a
    // button "Tea" exists. The types were loaded without proposed ones, so a template that uses a
    // proposed type is not offered.
    if (!entry.is_object() || label.empty() || labels.count(label) || !allTypesPresent(entry, types)) continue;
    offered.push_back(withLine(entry, types));
  }

  Json suggestions = Json::array();
  for (Json suggestion : suggestQuickButtons(repo, person["quick"], now)) {
    suggestion["countText"] = "· " + std::to_string(suggestion.value("count", 0)) + " раз за 2 недели";
    suggestions.push_back(withLine(std::move(suggestion), types));
  }
  return {{"buttons", buttons},
          {"iconsOnly", person["quick_icons"]},
          {"palette", quickIconPalette()},
          {"offeredTitle", "Программа «" + (profile ? textOf(*profile, "name") : std::string()) + "» предлагает кнопки"},
          {"offered", offered},
          {"suggestions", suggestions}};
}

Json saveQuickButtonEdits(Repository& repo, const Json& buttons, const Json& removed) {
  Json person = getPerson(repo);
  const Json stored = person["quick"];
  // Holds the ids that are removed or already placed. With A, B, C stored, edits C, A and nothing
  // removed, the loops give C, A and then B; with B removed, they give C, A.
  std::set<std::string> mentioned;
  for (const Json& id : removed.is_array() ? removed : Json::array()) {
    if (id.is_string()) mentioned.insert(id.get<std::string>());
  }
  Json result = Json::array();
  for (const Json& edit : buttons.is_array() ? buttons : Json::array()) {
    const std::string id = textOf(edit, "id");
    for (const Json& button : stored) {
      // An id that is also in `removed`, or comes a second time, is skipped, and an edit with an
      // unknown id matches nothing. Starting from the stored button keeps its events, as the edit
      // supplies just label and icon.
      if (button["id"] != id || mentioned.count(id)) continue;
      Json kept = button;
      // A blank label would drop the button on storing: the old one stays instead.
      if (const std::string label = trim(textOf(edit, "label")); !label.empty()) kept["label"] = label;
      // Unlike the label, a blank icon is taken as given and replaces the old one.
      kept["icon"] = trim(textOf(edit, "icon"));
      checkStoredRow("quick_buttons", kept);
      result.push_back(kept);
      mentioned.insert(id);
      break;
    }
  }
  for (const Json& button : stored) {
    if (!mentioned.count(textOf(button, "id"))) result.push_back(button);
  }
  person["quick"] = result;
  return savePerson(repo, person)["quick"];
}

void setQuickIconsOnly(Repository& repo, bool on) {
  Json person = getPerson(repo);
  person["quick_icons"] = on;
  (void)savePerson(repo, person);
}

Json addQuickButton(Repository& repo, const Json& button) {
  if (!button.is_object()) throw UserError("кнопки нет");
  Json person = getPerson(repo);
  std::string id = textOf(button, "id");
  // An id already in use is blanked here, so the button gets a new one below and a press cannot
  // match two buttons.
  for (const Json& existing : person["quick"]) {
    if (existing["id"] == id) id.clear();
  }
  const Json events = button.contains("events") && button["events"].is_array() ? button["events"] : Json::array();
  const Json added = {{"id", id.empty() ? newId() : id},
                      {"label", trim(textOf(button, "label"))},
                      {"icon", trim(textOf(button, "icon"))},
                      {"events", events}};
  // Checked on its own before anything is stored: a refused button leaves the person record as it was.
  const Json kept = normalizePerson(Json{{"quick", Json::array({added})}})["quick"];
  // Normalising drops a button it cannot keep, so an empty list means refusal.
  if (kept.empty()) throw UserError("у кнопки нет названия или записей");
  checkStoredRow("quick_buttons", kept[0]);
  person["quick"].push_back(kept[0]);
  return savePerson(repo, person)["quick"].back();
}

Json quickButtonOffer(const Repository& repo, std::string_view record_id) {
  const Row record = currentRecord(repo, record_id);
  if (hasQuickButtonFor(getPerson(repo)["quick"], record)) {
    return {{"exists", true}, {"text", "Такая кнопка уже есть — Профиль → Быстрые кнопки."}};
  }
  const Json button = quickButtonFromRecord(record);
  // Proposed types are loaded as well, so a record of such a type reads with its fields instead of
  // its bare code.
  const std::string line = quickButtonLine(button, loadTypes(repo, true));
  return {{"exists", false},
          {"text", "Сделать быстрой кнопкой «" + textOf(button, "label") + "» — " + line +
                       "? Касание будет записывать это на текущее время, без ИИ."}};
}

std::string makeQuickButtonFromRecord(Repository& repo, std::string_view record_id) {
  const Row record = currentRecord(repo, record_id);
  Json person = getPerson(repo);
  if (hasQuickButtonFor(person["quick"], record)) throw UserError("Такая кнопка уже есть — Профиль → Быстрые кнопки.");
  Json button = quickButtonFromRecord(record);
  button["id"] = newId();
  person["quick"].push_back(button);
  (void)savePerson(repo, person);
  return "Кнопка «" + textOf(button, "label") + "» — над полем ввода в чате. Порядок и значок — Профиль → Быстрые кнопки.";
}

Json pressQuickButton(Repository& repo, std::string_view button_id, std::string_view press_id) {
  // The button is looked up inside the callback, so a repeated press id gets its first answer even
  // if the button has been deleted since. An error thrown here leaves the callback before
  // pressOnce stores an answer, so the same press id can be tried again.
  return pressOnce(repo, press_id, [&]() -> Json {
    const Json person = getPerson(repo);
    for (const Json& button : person["quick"]) {
      if (textOf(button, "id") != button_id) continue;
      const QuickRecording recording = recordQuickButton(repo, button);
      return {{"eventIds", recording.eventIds},
              {"messageId", recording.messageId},
              {"text", "✓ Записано: " + textOf(button, "label") + " · " + clockTime(repo.now())}};
    }
    throw UserError("кнопки нет");
  });
}

void undoQuickPress(Repository& repo, std::string_view message_id) {
  // Only a live message with role "quick" can be undone; an ordinary chat message ends in the
  // error before any record is touched.
  const Json role = repo.db().scalar("SELECT role FROM messages WHERE id = ? AND deleted = 0", {message_id});
  if (role != "quick") throw UserError("нечего отменять");
  QuickRecording recording{.eventIds = {}, .messageId = std::string(message_id)};
  // Only what the press itself wrote; a record corrected since goes with its newer versions.
  for (const Row& event : eventsByMessage(repo, message_id)) {
    if (textOf(event, "origin") == "quick") recording.eventIds.push_back(event["id"]);
  }
  undoQuickButton(repo, recording);
}

}  // namespace velun
