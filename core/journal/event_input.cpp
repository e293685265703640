/*
 * Serves the form in which a person adds or corrects a record by hand. It describes the inputs of
 * each type, fills them from a stored record, questions an unlikely main value, and writes the
 * result. Both writing functions gather the problems of the whole form and throw them as one
 * UserError before they create an item or insert an event. A correction does not change the stored
 * event: it inserts a new one that supersedes it. What counts as changed is decided by comparing
 * input with the texts recordEntryValues produces, so the form must be filled from that same
 * function.
 */
#include "core/journal/event_input.hpp"

#include <optional>
#include <set>
#include <vector>

#include "core/common/errors.hpp"
#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/amount_conversion.hpp"
#include "core/journal/event_time.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/items.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/predictions.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

// Limits only the names suggested per type; a name outside the suggestions is still accepted,
// because itemFor finds or creates it.
constexpr size_t kItemHints = 30;

// The text a form input holds; numbers typed into JSON read like the same text typed by hand.
std::string inputText(const Json& input, const char* key) {
  if (!input.is_object() || !input.contains(key)) return {};
  const Json& value = input[key];
  if (value.is_string()) return trim(value.get<std::string>());
  if (value.is_null()) return {};
  return valueText(value);
}

std::string numberText(const Json& value) { return value.is_number() ? formatNumber(value.get<double>(), 6) : ""; }

// Booleans use the same two words that recordEntryTypes offers as choices, so a stored value
// matches one of them. Arrays and objects fall through to their JSON text.
std::string fieldText(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "да" : "нет";
  if (value.is_number()) return numberText(value);
  if (value.is_string()) return value.get<std::string>();
  return value.is_null() ? "" : value.dump();
}

// "2025-03-05 08:30": a full local time, so an unchanged value never moves to another day.
std::string stampText(const Json& value) {
  // Anything but a parsable time gives an empty input.
  auto at = value.is_string() ? parseIsoTime(value.get<std::string>()) : std::nullopt;
  return at ? localDate(*at) + " " + clockTime(*at) : "";
}

// A field with a formula object is computed, so the person is not asked for it, just as for a
// hidden one.
bool isFormField(const Json& field) { return !flagOf(field, "hidden") && !field.value("formula", Json()).is_object(); }

std::string joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const auto& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

// Codes are matched exactly and the first match is moved out of the temporary list, which saves
// copying the row.
std::optional<Row> activeTypeByCode(const Repository& repo, std::string_view code) {
  for (Row& type : loadTypes(repo)) {
    if (textOf(type, "code") == code) return std::move(type);
  }
  return std::nullopt;
}

// Reads the amount text; a problem is added when it is no number.
Json amountValue(const std::string& text, std::vector<std::string>& problems) {
  // An amount is optional: empty text is null without a problem. Null also comes back for
  // unreadable text, so callers must look at `problems` to tell the two apart.
  if (text.empty()) return nullptr;
  if (auto number = parseNumber(Json(text))) return *number;
  problems.push_back("Количество: не понял число «" + text + "»");
  return nullptr;
}

// Writes to the dictionary when the name is unknown. Call it only once the form has passed its
// checks, or a refused form would leave a new item behind.
Json itemFor(Repository& repo, const Json& type, const std::string& name) {
  if (name.empty()) return nullptr;
  const std::string type_id = textOf(type, "id");
  if (auto found = findItem(repo, type_id, name)) return *found;
  ItemOptions options;
  options.source = "пользователь";
  options.created_by = "user";
  return createItem(repo, type_id, name, options);
}

// The composition of the named item for the amount; empty when there is nothing to count.
Json compositionFor(const Repository& repo, const Json& type, const Json& item, const Json& amount, const Json& unit) {
  if (!item.is_object()) return Json::object();
  const Json composition =
      itemComposition(type, item, amount.is_number() ? std::optional<double>(amount.get<double>()) : std::nullopt,
                      unit.is_string() ? unit.get<std::string>() : "", listMeasures(repo));
  // Callers merge the result with update(), which accepts only an object, so a missing composition
  // becomes an empty one.
  return composition.is_object() ? composition : Json::object();
}

Json textOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

}  // namespace

// Yields what the form needs to draw itself: for each type its inputs, their choices and some item
// names. Null `choices` means free text.
Json recordEntryTypes(const Repository& repo) {
  Json types = Json::array();
  for (const Row& type : loadTypes(repo)) {
    Json fields = Json::array();
    for (const Json& field : fieldsOf(type)) {
      if (!isFormField(field)) continue;
      const std::string kind = textOf(field, "kind");
      const std::string unit = textOf(field, "unit");
      Json choices = nullptr;
      if (kind == "bool") choices = Json::array({"да", "нет"});
      if (kind == "enum" && field.value("options", Json()).is_array()) choices = field["options"];
      if (kind == "scale") {
        const Json options = field.value("options", Json::object());
        // Missing bounds fall back to 0 and 3, which gives the choices "0", "1", "2" and "3".
        const int min = options.is_object() && options.value("min", Json()).is_number() ? options["min"].get<int>() : 0;
        const int max = options.is_object() && options.value("max", Json()).is_number() ? options["max"].get<int>() : 3;
        choices = Json::array();
        // The second condition stops a very wide scale after 100 steps: from 1 to 500 only 1 to
        // 100 are offered. A maximum below the minimum gives an empty list.
        for (int step = min; step <= max && step - min < 100; ++step) choices.push_back(std::to_string(step));
      }
      const bool main = textOf(field, "code") == textOf(type, "main_field");
      // A from_item field is not marked required even when its type demands it, so the form can be
      // sent with that input empty; checkFieldValues, told whether an item is named, has the last
      // word.
      Json entry = {{"code", textOf(field, "code")},
                    {"label", textOf(field, "name") + (unit.empty() ? "" : ", " + unit)},
                    {"choices", choices},
                    {"required", flagOf(field, "required") && !flagOf(field, "from_item")},
                    {"main", main}};
      // The value a person came to write is asked for first.
      if (main) fields.insert(fields.begin(), std::move(entry));
      else fields.push_back(std::move(entry));
    }
    Json items = Json::array();
    if (flagOf(type, "has_items")) {
      for (const Row& item : itemsOfType(repo, textOf(type, "id"))) {
        if (items.size() == kItemHints) break;
        items.push_back(item["name"]);
      }
    }
    types.push_back({{"code", textOf(type, "code")},
                     {"name", textOf(type, "name")},
                     {"hasItems", flagOf(type, "has_items")},
                     {"fields", fields},
                     {"items", items}});
  }
  return types;
}

// Each form field gets a key, with an empty text when the record has no value. The other keys are
// the names the writing functions read from their input, so renaming one here breaks the
// comparison in correctRecordByHand.
Json recordEntryValues(const Json& record, const Json& type) {
  Json fields = Json::object();
  const Json data = record.value("data", Json::object());
  for (const Json& field : fieldsOf(type)) {
    if (!isFormField(field)) continue;
    const std::string code = textOf(field, "code");
    fields[code] = data.is_object() && data.contains(code) ? fieldText(data[code]) : "";
  }
  return {{"type", textOf(type, "code")},
          {"at", stampText(record.value("at", Json()))},
          {"from", stampText(record.value("at_from", Json()))},
          {"item", textOf(record, "item_name")},
          {"amount", numberText(record.value("amount", Json()))},
          {"amount_unit", textOf(record, "amount_unit")},
          {"note", textOf(record, "note")},
          {"fields", fields}};
}

// Yields a question to put to the person, or an empty text when there is nothing to ask. It only
// reads; the answer does not reach the writing functions from here.
std::string implausibleEntry(const Repository& repo, const Json& input, const std::optional<Row>& record) {
  auto type = record ? loadType(repo, textOf(*record, "type_id")) : activeTypeByCode(repo, inputText(input, "type"));
  if (!type) return {};
  const auto low = parseNumber(type->value("band_low", Json()));
  const auto high = parseNumber(type->value("band_high", Json()));
  // One bound is enough to judge by; without either there is no measure of what is likely.
  if (!low && !high) return {};
  const Json* main = findField(*type, textOf(*type, "main_field"));
  if (!main) return {};
  const Json fields = input.value("fields", Json::object());
  const std::string code = textOf(*main, "code");
  if (!fields.is_object() || !fields.contains(code)) return {};
  const auto value = parseNumber(fields[code]);
  if (!value) return {};
  // In a correction a main value left as it was is not questioned again, even if it lies far
  // outside the band.
  if (record) {
    const Json shown = recordEntryValues(*record, *type)["fields"].value(code, Json(""));
    if (shown == trim(valueText(fields[code]))) return {};
  }
  // Such a value is refused outright when the entry is written; a question first would only delay that.
  if (*value <= 0 && mustBePositive(textOf(*type, "code"), code)) return {};
  // With a band of 60 to 90 the question comes below 20 and above 270, while 20 and 270 themselves
  // pass. Zero and negative values are questioned whatever the bounds are.
  const bool implausible = *value <= 0 || (low && *low > 0 && *value < *low / 3) || (high && *value > *high * 3);
  if (!implausible) return {};
  const std::string unit = textOf(*main, "unit");
  return "Точно " + formatNumber(*value, 2) + (unit.empty() ? "" : " " + unit) + "?";
}

// Reads the time back from the stored event instead of repeating the input, so the person sees the
// day the entry really landed on. Null when the event is absent or its time can't be parsed.
Json landedNote(const Repository& repo, std::string_view id) {
  const Json stored = repo.db().scalar("SELECT at FROM events WHERE id = ?", {id});
  const auto at = stored.is_string() ? parseIsoTime(stored.get<std::string>()) : std::nullopt;
  if (!at) return nullptr;
  return {{"text", "Записано на " + dayWord(*at, repo.now()) + ", " + clockTime(*at)},
          {"day", localDate(*at)},
          {"at", stored}};
}

// The order matters: everything up to the throw on `problems` only reads and checks, then the item
// is found or created, then the event is inserted. Yields the new event's id.
std::string addRecordByHand(Repository& repo, const Json& input) {
  const std::string code = inputText(input, "type");
  auto type = activeTypeByCode(repo, code);
  if (!type) throw UserError("нет типа «" + code + "»");

  std::vector<std::string> problems;
  const std::string item_name = inputText(input, "item");
  Json given = Json::object();
  Json fields = input.value("fields", Json::object());
  if (!fields.is_object()) fields = Json::object();
  for (const auto& [field_code, raw] : fields.items()) {
    // Empty inputs are dropped so that the check sees them as not given, rather than as bad
    // values.
    if (!isEmptyInput(raw)) given[field_code] = raw;
  }
  // The item may not exist yet, so the check is told only whether a name was typed.
  const FieldCheck check = checkFieldValues(*type, given, {.has_item = !item_name.empty()});
  // The form names its inputs by their labels; the model's wording stays with the tools.
  problems.insert(problems.end(), check.forPerson.begin(), check.forPerson.end());

  const EventTime at = resolveEventTime(Json(inputText(input, "at")), repo.now());
  if (!at.at) problems.push_back("Время: " + at.error);
  Json at_from = nullptr;
  // The start is resolved against the end, so it is looked at only when the end is valid. With a
  // bad end the person hears about the end alone.
  if (const std::string from = inputText(input, "from"); !from.empty() && at.at) {
    const EventTime start = resolveSpanStart(Json(from), *parseIsoTime(*at.at));
    if (start.at) at_from = *start.at;
    else problems.push_back("Начало отрезка: " + start.error);
  }
  const Json amount = amountValue(inputText(input, "amount"), problems);
  if (!problems.empty()) throw UserError(joined(problems));

  const Json unit = textOrNull(inputText(input, "amount_unit"));
  const Json item = itemFor(repo, *type, item_name);
  // Values the person typed win over what the dictionary counts for the amount.
  Json data = compositionFor(repo, *type, item, amount, unit);
  data.update(check.data);
  const std::string id = insertEvent(repo, {{"type_id", (*type)["id"]},
                                            {"item_id", item.is_object() ? item["id"] : Json()},
                                            {"at", *at.at},
                                            {"at_from", at_from},
                                            {"amount", amount},
                                            {"amount_unit", unit},
                                            {"data", data},
                                            {"note", textOrNull(inputText(input, "note"))},
                                            {"created_by", "user"}});
  // The row is read back because `value` is not among the keys passed to insertEvent, and
  // predictions are resolved from the stored row.
  if (auto written = repo.db().selectOne("SELECT id, type_id, at, value, is_test FROM events WHERE id = ?", {id})) {
    (void)resolvePredictions(repo, *written);
  }
  return id;
}

// Works in three stages: merge the edits over the stored record, check the merged whole, then
// insert it as a new event. Yields the new event's id, not the one passed in.
std::string correctRecordByHand(Repository& repo, std::string_view id, const Json& input) {
  auto old = findEventByPrefix(repo, id);
  if (!old) throw UserError("записи [" + shortId(id) + "] нет");
  auto type = loadType(repo, textOf(*old, "type_id"));
  if (!type) throw UserError("записи [" + shortId(id) + "] нет");
  const Json shown = recordEntryValues(*old, *type);
  // A key missing from the input means untouched, while a key present with empty text means the
  // person cleared it.
  auto changed = [&](const char* key) { return input.contains(key) && inputText(input, key) != shown[key]; };

  std::vector<std::string> problems;
  std::set<std::string> touched;  // what the person now said, no longer assumed

  // The stored time is kept as it is unless its text was changed. The form shows minutes only, so
  // parsing an untouched input again would lose the seconds.
  Json at = (*old)["at"];
  if (changed("at")) {
    const EventTime resolved = resolveEventTime(Json(inputText(input, "at")), repo.now());
    if (resolved.at) at = *resolved.at;
    else problems.push_back("Время: " + resolved.error);
    touched.insert("at");
  }
  Json at_from = (*old)["at_from"];
  const bool from_changed = changed("from");
  // An unchanged start is taken from the record in its stored form, not from the shorter text of
  // the form.
  const std::string from_text = from_changed ? inputText(input, "from") : textOf(*old, "at_from");
  if (from_changed) touched.insert("from");
  // Covers both a start the person cleared and a record that never had one.
  if (from_text.empty()) {
    at_from = nullptr;
  } else if (at.is_string() && (from_changed || touched.count("at"))) {
    // A moved end must still leave a sensible span.
    const EventTime start = resolveSpanStart(Json(from_text), *parseIsoTime(at.get<std::string>()));
    if (start.at) at_from = *start.at;
    else problems.push_back("Начало отрезка: " + start.error);
  }
  Json amount = (*old)["amount"];
  if (changed("amount")) {
    amount = amountValue(inputText(input, "amount"), problems);
    touched.insert("amount");
  }
  Json unit = (*old)["amount_unit"];
  if (changed("amount_unit")) unit = textOrNull(inputText(input, "amount_unit"));
  const bool item_changed = changed("item");
  const std::string item_name = item_changed ? inputText(input, "item") : textOf(*old, "item_name");

  // The record's values as they will be, checked together: stored ones as they are, edits on top.
  const Json old_data = (*old)["data"].is_object() ? (*old)["data"] : Json::object();
  const Json edits = input.value("fields", Json::object()).is_object() ? input["fields"] : Json::object();
  Json values = Json::object();
  for (const Json& field : fieldsOf(*type)) {
    const std::string code = textOf(field, "code");
    // Hidden values are kept out of the check but not lost, because the new data starts from a
    // copy of the old.
    if (flagOf(field, "hidden") || !old_data.contains(code)) continue;
    values[code] = old_data[code];
  }
  std::set<std::string> edited;
  for (const auto& [code, raw] : edits.items()) {
    // Compared as text, so a JSON number 5 and a typed "5" are the same value and do not count as
    // an edit.
    const std::string text = isEmptyInput(raw) ? "" : trim(valueText(raw));
    const Json& before = shown["fields"].value(code, Json(""));
    if (before.is_string() && before.get<std::string>() == text) continue;
    edited.insert(code);
    touched.insert(code);
    // A cleared field is removed before the check, which then treats it as not given.
    if (text.empty()) values.erase(code);
    else values[code] = raw;
  }
  const FieldCheck check = checkFieldValues(*type, values, {.has_item = !item_name.empty()});
  problems.insert(problems.end(), check.forPerson.begin(), check.forPerson.end());
  if (!problems.empty()) throw UserError(joined(problems));

  const bool note_changed = changed("note");
  // Item, unit and note are not recorded in `touched`, so each needs its own test here; without
  // them a correction of the note alone would be refused.
  if (touched.empty() && !item_changed && !changed("amount_unit") && !note_changed) {
    throw UserError("Ничего не исправлено.");
  }
  Json item = nullptr;
  if (item_changed) {
    item = itemFor(repo, *type, item_name);
  } else if (auto kept = repo.db().selectOne("SELECT * FROM items WHERE id = ?", {(*old)["item_id"]})) {
    item = parsedItem(std::move(*kept));
  }

  Json data = old_data;
  // Edited fields are erased first so that a cleared one does not keep its old value.
  for (const std::string& code : edited) data.erase(code);
  // A composition depends on item, amount and unit, so it is counted again only when one of them
  // changed. If the amount goes from 100 to 200, the counted values replace the stored ones,
  // including a value typed earlier but not edited now.
  if (item_changed || touched.count("amount") || changed("amount_unit")) {
    data.update(compositionFor(repo, *type, item, amount, unit));
  }
  // Must come after the composition, so that what was typed now wins over the count. A cleared
  // field has nothing to put back: it stays absent, or keeps what the composition gave.
  for (const std::string& code : edited) {
    if (check.data.contains(code)) data[code] = check.data[code];
  }
  // A code the person has just edited is no longer an assumption; the others keep that mark in the
  // new event.
  Json assumed = Json::array();
  for (const Json& code : (*old)["assumed"].is_array() ? (*old)["assumed"] : Json::array()) {
    if (code.is_string() && !touched.count(code.get<std::string>())) assumed.push_back(code);
  }
  // What the form doesn't offer, such as the quote, the message and the attachment, is carried
  // over from the old event. A time typed by hand is stored as exact, so at_approx becomes 0;
  // otherwise the old mark stays.
  return insertEvent(repo, {{"type_id", (*old)["type_id"]},
                            {"item_id", item.is_object() ? item["id"] : Json()},
                            {"at", at},
                            {"at_approx", touched.count("at") ? Json(0) : (*old)["at_approx"]},
                            {"at_from", at_from},
                            {"amount", amount},
                            {"amount_unit", unit},
                            {"data", data},
                            {"assumed", assumed},
                            {"note", note_changed ? textOrNull(inputText(input, "note")) : (*old)["note"]},
                            {"message_id", (*old)["message_id"]},
                            {"quote", (*old)["quote"]},
                            {"attachment_id", (*old)["attachment_id"]},
                            {"origin", (*old)["origin"]},
                            // A correction keeps what the record was: a real reading stays real in test mode.
                            {"is_test", (*old)["is_test"]},
                            {"created_by", "user"},
                            {"supersedes", (*old)["id"]}});
}

}  // namespace velun
