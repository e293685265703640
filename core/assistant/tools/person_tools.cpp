/*
 * Changes two things on the person record, the quick buttons and the «Обо мне» answers, and
 * reports the outcome as Russian text for the model. Both tools first look for the quote in the
 * user's words and refuse before reading anything when it is absent. Each change then reads the
 * person, edits the JSON in place and saves it inside one transaction. A button's events are
 * checked against the program's types before that transaction opens, so a refused button leaves
 * the record untouched. What changed also goes out in words under `profile` in the result's extra.
 */
#include "core/assistant/tools/person_tools.hpp"

#include <algorithm>

#include "core/assistant/tools/record_checks.hpp"
#include "core/assistant/tools/tool_rules.hpp"
#include "core/common/ids.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/quick_buttons.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"
#include "core/storage/person.hpp"

namespace velun {
namespace {

// Used for types and for a type's fields alike: a refusal lists the valid codes so that the model
// can correct its call.
std::string codesOf(const Rows& rows) {
  std::vector<std::string> codes;
  for (const Row& row : rows) codes.push_back(textOf(row, "code"));
  return joinText(codes, ", ");
}

// One event of a button read against the program's types, or the refusal naming what is wrong.
struct ButtonEvent {
  // Null when `problem` is set. Otherwise a missing item is stored as an empty string, while a
  // missing amount or unit is stored as null.
  Json event;
  std::string line;  // "med Метформин 1 шт {"dose":"1000 мг"}"
  // Empty when the event holds; to be checked before `event` or `line` is used.
  std::string problem;
};

// Checks run from the type to its fields and then to the item, because the later ones need the
// type row. Anything that is not an object is read as an empty one and so goes through the same
// type check.
ButtonEvent readButtonEvent(const Json& given, const Rows& types) {
  const Json entry = given.is_object() ? given : Json::object();
  const std::string code = textArgument(entry, "type");
  auto type = activeType(types, code);
  if (!type) return {nullptr, "", "Вида «" + code + "» нет в этой программе. Есть: " + codesOf(types) + "."};
  // A type without a field list gets an empty one, so any key in `data` is then reported as
  // unknown.
  const Rows fields = (*type)["fields"].is_array() ? (*type)["fields"].get<Rows>() : Rows();
  const Json raw = objectArgument(entry, "data");
  std::vector<std::string> unknown;
  Json data = Json::object();
  for (const auto& [key, value] : raw.items()) {
    auto field = std::find_if(fields.begin(), fields.end(), [&](const Row& f) { return textOf(f, "code") == key; });
    if (field == fields.end()) {
      // Unknown keys are gathered and named together after the loop, whereas a value that cannot
      // be coerced ends the reading at once.
      unknown.push_back(key);
      continue;
    }
    // Comes after the lookup, so an unknown key is reported even when its value is empty; an empty
    // value of a known field is just left out.
    if (isEmptyInput(value)) continue;
    // A press writes what is stored here as is: a number field must never get text.
    const CoercedValue coerced = coerceFieldValue(*field, value);
    if (!coerced.problem.empty()) return {nullptr, "", coerced.problem};
    data[key] = coerced.value;
  }
  if (!unknown.empty()) {
    return {nullptr, "", "У вида " + code + " нет полей: " + joinText(unknown, ", ") + ". Поля: " + codesOf(fields) + "."};
  }
  const std::string item = textArgument(entry, "item");
  // The flag may arrive as a boolean or as the number 1, and both mean that the type has a
  // catalogue.
  if (!item.empty() && (*type)["has_items"] != true && (*type)["has_items"] != 1) {
    return {nullptr, "", "У вида " + code + " нет справочника — item не нужен."};
  }
  const std::optional<double> amount = numberArgument(entry, "amount");
  const std::string unit = textArgument(entry, "amount_unit");
  std::string line = code;
  if (!item.empty()) line += " " + item;
  // The unit is shown only beside an amount; given alone, it is still stored in the event but does
  // not appear in the line.
  if (amount) line += " " + formatNumber(*amount) + (unit.empty() ? "" : " " + unit);
  if (!data.empty()) line += " " + dumpJson(data);
  return {{{"type", code},
           {"item", item},
           {"amount", amount ? Json(*amount) : Json()},
           {"amount_unit", unit.empty() ? Json() : Json(unit)},
           {"data", data}},
          line,
          ""};
}

// Whether a list entry's name contains the text, ignoring case (Cyrillic too).
bool nameContains(const Json& entry, const std::string& lowered) {
  // `lowered` must already be in lower case, since only the entry's name is converted here.
  return toLowerText(textOf(entry, "name")).find(lowered) != std::string::npos;
}

// Removes the entries named like `name` (ignoring case) and appends `entry`.
void replaceByName(Json& list, const Json& entry) {
  // Names are compared trimmed and in lower case, so adding " дом " replaces "Дом". The new entry
  // goes to the end of the list, and several old entries of that name shrink to this one.
  const std::string name = toLowerText(trim(textOf(entry, "name")));
  Json kept = Json::array();
  for (const Json& existing : list) {
    if (toLowerText(trim(textOf(existing, "name"))) != name) kept.push_back(existing);
  }
  kept.push_back(entry);
  list = std::move(kept);
}

// Removes the entries whose name contains the text; true when any went. A blank text removes nothing.
bool removeContaining(Json& list, const std::string& text) {
  // An empty search text is found in every name, so without this check a call with no removal
  // argument would clear the list.
  if (trim(text).empty()) return false;
  const std::string lowered = toLowerText(trim(text));
  const size_t before = list.size();
  // Every match goes, not just the first: "дом" removes both "Дом" and "Дом у моря".
  Json kept = Json::array();
  for (const Json& existing : list) {
    if (!nameContains(existing, lowered)) kept.push_back(existing);
  }
  list = std::move(kept);
  return list.size() != before;
}

}  // namespace

// Any `action` other than "remove" adds the button, or replaces the one with the same label.
ToolResult quickButtonTool(const Json& args, ToolContext& ctx) {
  if (!quoteFoundSimple(textArgument(args, "quote"), ctx.quoteText)) {
    return refused("quote не найден в словах пользователя — кнопки меняются только по ним.");
  }
  const std::string label = textArgument(args, "label");
  if (label.empty()) return refused("Нет подписи кнопки.");
  // Removal and replacement share this normalized comparison, so both find the same button for a
  // given label.
  const std::string key = normalizeText(label);
  const auto same_label = [&](const Json& button) { return normalizeText(textOf(button, "label")) == key; };

  if (textArgument(args, "action") == "remove") {
    // Read, changed and saved in one transaction: a form save or a sync in between is not lost.
    return ctx.repo.db().transaction([&]() -> ToolResult {
      Json person = getPerson(ctx.repo);
      // A reference into `person`: edits to the list are edits to the record saved below.
      Json& buttons = person["quick"];
      auto found = std::find_if(buttons.begin(), buttons.end(), same_label);
      if (found == buttons.end()) {
        std::vector<std::string> labels;
        for (const Json& button : buttons) labels.push_back(textOf(button, "label"));
        return refused("Кнопки «" + label + "» нет. Есть: " + (labels.empty() ? "никаких" : joinText(labels, ", ")) + ".");
      }
      // Copied before the erase, which invalidates `found`. The answer thus names the button as it
      // was stored, not as the call spelled it.
      const std::string removed = textOf(*found, "label");
      buttons.erase(found);
      savePerson(ctx.repo, person);
      return {"Кнопка «" + removed + "» убрана.", false, {{"profile", Json::array({"кнопка «" + removed + "»"})}}};
    });
  }

  const Json given_events = listArgument(args, "events");
  if (given_events.empty()) return refused("У кнопки нет записей (events).");
  const Rows types = loadTypes(ctx.repo);
  Json events = Json::array();
  std::vector<std::string> lines;
  // One bad event refuses the whole button, so a press never writes half of what was asked.
  for (const Json& given : given_events) {
    ButtonEvent read = readButtonEvent(given, types);
    if (!read.problem.empty()) return refused(read.problem);
    events.push_back(read.event);
    lines.push_back(read.line);
  }
  std::string icon = textArgument(args, "icon");
  // The first event decides the default icon; it exists because an empty list was refused above
  // and each event read was appended.
  if (icon.empty()) icon = defaultQuickIcon(textOf(events[0], "type"), textOf(events[0], "item"));
  // A fresh id is made even for a replacement, so the id of a replaced button does not survive.
  const Json button = {{"id", newId()}, {"label", label}, {"icon", icon}, {"events", events}};

  const bool replaced = ctx.repo.db().transaction([&] {
    Json person = getPerson(ctx.repo);
    Json& buttons = person["quick"];
    auto found = std::find_if(buttons.begin(), buttons.end(), same_label);
    const bool exists = found != buttons.end();
    // Replacing in place keeps the button's position in the row; a new one goes last.
    if (exists) *found = button;
    else buttons.push_back(button);
    savePerson(ctx.repo, person);
    return exists;
  });
  const std::string text = "Кнопка «" + icon + " " + label + "» " + (replaced ? "заменена" : "добавлена") + ": " +
                           joinText(lines, "; ") + ". Она — над полем ввода в чате; касание пишет это без ИИ.";
  return {text, false, {{"profile", Json::array({"кнопка «" + label + "»"})}}};
}

// Applies whatever parts of the call are usable and lists them in `changes`, which serves as the
// answer's text, as `profile`, and as the test of whether there is anything to save.
ToolResult updateAboutMeTool(const Json& args, ToolContext& ctx) {
  if (!quoteFoundSimple(textArgument(args, "quote"), ctx.quoteText)) {
    return refused("quote не найден в словах пользователя — «Обо мне» меняется только по ним.");
  }
  return ctx.repo.db().transaction([&]() -> ToolResult {
    Json person = getPerson(ctx.repo);
    std::vector<std::string> changes;
    // The chat shows what changed: in words, never the person record's keys.
    const std::pair<const char*, const char*> texts[] = {{"city", "город"}, {"district", "район"}, {"dms", "ДМС"}};
    for (const auto& [key, word] : texts) {
      const std::string value = textArgument(args, key);
      // An empty argument means "not mentioned": the stored value stays, so this path cannot blank
      // a field.
      if (value.empty()) continue;
      person[key] = value;
      changes.emplace_back(word);
    }
    const auto choice = [&](const char* key, std::initializer_list<const char*> allowed, const char* change) {
      const std::string value = textArgument(args, key);
      // A value outside the list, the empty one included, is skipped without a refusal, and the
      // other changes of the call still apply.
      if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return value == a; })) return;
      person[key] = value;
      changes.emplace_back(change);
    };
    choice("insurance", {"oms", "dms", "paid"}, "полис");
    choice("travel", {"mt", "auto", "taxi", "pd", "bc"}, "как добирается");
    choice("priority", {"cheaper", "closer", "faster"}, "что важнее");

    if (const Json place = objectArgument(args, "add_place"); !textArgument(place, "name").empty()) {
      replaceByName(person["places"], place);
      changes.push_back("место «" + textArgument(place, "name") + "»");
    }
    if (const Json instrument = objectArgument(args, "add_instrument"); !textArgument(instrument, "name").empty()) {
      replaceByName(person["instruments"], instrument);
      changes.push_back("прибор «" + textArgument(instrument, "name") + "»");
    }
    const std::string gone_instrument = textArgument(args, "remove_instrument");
    // Removals run after the additions and search the lists as already updated, so the order of
    // these blocks matters when one call does both.
    if (removeContaining(person["instruments"], gone_instrument)) changes.push_back("убран прибор «" + gone_instrument + "»");
    const std::string gone_place = textArgument(args, "remove_place");
    if (removeContaining(person["places"], gone_place)) changes.push_back("убрано «" + gone_place + "»");

    // Returns before the save, so a call with nothing usable writes nothing. Setting a field to
    // the value it already has still counts as a change.
    if (changes.empty()) return refused("Нечего менять.");
    savePerson(ctx.repo, person);
    return {"«Обо мне» обновлено: " + joinText(changes, ", ") + ".", false, {{"profile", changes}}};
  });
}

}  // namespace velun
