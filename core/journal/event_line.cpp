/*
 * Writes a record as one line of Russian text in one of three ways. If a field of the type has an
 * in_journal setting, the type's own configuration decides what is shown; otherwise some type
 * codes have wording written here, and the rest get a general line of name, item, amount and
 * values. EventLineFormat prepares the type's part once and then takes records one by one, while
 * eventLine builds a format for a single record. The input holds references and views, so the
 * record has to stay alive during the call.
 */
#include "core/journal/event_line.hpp"

#include <vector>

#include "core/common/text.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

// Numbers at 2 decimals with a decimal comma; texts as they are.
std::string shown(const Json& value) {
  if (auto number = value.is_number() ? std::optional<double>(value.get<double>()) : std::nullopt) {
    return formatNumber(*number, 2);
  }
  return valueText(value);
}

// Only null and blank text count as absent; 0 and false are values and get printed.
bool present(const Json& value) { return !value.is_null() && !(value.is_string() && trim(value.get<std::string>()).empty()); }

const Json& dataOf(const EventLineInput& record) {
  // Static, because the function returns a reference and needs an empty object that outlives the
  // call.
  static const Json empty = Json::object();
  return record.data.is_object() ? record.data : empty;
}

const Json& dataValue(const EventLineInput& record, std::string_view code) {
  // The same holds for a missing code: the caller gets a reference to a lasting null.
  static const Json none;
  const Json& data = dataOf(record);
  const auto value = data.find(code);
  return value != data.end() ? *value : none;
}

std::string amountPart(const EventLineInput& record) {
  // The part brings its own leading space so it can be appended directly: 150 with the unit "г"
  // gives " 150 г", and no amount gives nothing.
  if (record.amount.is_null()) return {};
  std::string part = " " + shown(record.amount);
  if (!record.amountUnit.empty()) (part += " ") += record.amountUnit;
  return part;
}

std::string itemOr(const EventLineInput& record, const char* fallback) {
  return record.itemName.empty() ? fallback : std::string(record.itemName);
}

std::optional<bool> flagValue(const Json& value) { return parseBool(value); }

// Returns nullopt for a code without wording of its own, which sends line on to otherLine.
std::optional<std::string> knownLine(const EventLineInput& record, const std::string& code) {
  const Json& data_value = dataValue(record, "value");
  // A value in the record's data goes before the stored main number, which serves only when the
  // data has none.
  const Json& main_value = present(data_value) ? data_value : record.value;
  if (code == "glucose") {
    std::string text = "сахар " + shown(main_value);
    if (present(dataValue(record, "context"))) text += " · " + shown(dataValue(record, "context"));
    return text;
  }
  if (code == "symptom") {
    // Only an explicit "no" reads as absent; a missing or unreadable flag counts as present.
    // Without an item, an intensity of 2 gives "симптом — есть 2/3".
    auto is_present = flagValue(dataValue(record, "present"));
    std::string text = itemOr(record, "симптом") + (is_present && !*is_present ? " — нет" : " — есть");
    if (present(dataValue(record, "intensity"))) text += " " + shown(dataValue(record, "intensity")) + "/3";
    if (present(dataValue(record, "where"))) text += ", " + shown(dataValue(record, "where"));
    return text;
  }
  if (code == "food") {
    std::string text = itemOr(record, "еда") + amountPart(record);
    if (present(dataValue(record, "carbs"))) text += " · У " + shown(dataValue(record, "carbs")) + " г";
    return text;
  }
  if (code == "smoke") return itemOr(record, "курево") + " " + shown(main_value) + " шт";
  if (code == "med") {
    std::string text = itemOr(record, "лекарство");
    if (present(dataValue(record, "dose"))) text += " " + shown(dataValue(record, "dose"));
    // A dose is marked as skipped only on an explicit "no"; a record that says nothing about it
    // gets no mark.
    auto taken = flagValue(dataValue(record, "taken"));
    if (taken && !*taken) text += " — пропуск";
    return text;
  }
  if (code == "sleep") return present(dataValue(record, "what")) ? shown(dataValue(record, "what")) : "сон";
  if (code == "lab") {
    std::string text = itemOr(record, "анализ") + " " + shown(main_value);
    if (present(dataValue(record, "unit"))) text += " " + shown(dataValue(record, "unit"));
    return text;
  }
  return std::nullopt;
}

std::string otherLine(const EventLineInput& record, const Json& type, const std::string& lower_name) {
  std::string text = lower_name;
  if (!record.itemName.empty()) (text += " ") += record.itemName;
  text += amountPart(record);
  // Values in the type's field order, then any others by code, so the line reads the same everywhere.
  std::vector<std::string> codes;
  for (const Json& field : fieldsOf(type)) {
    if (dataOf(record).contains(textOf(field, "code"))) codes.push_back(textOf(field, "code"));
  }
  // Adds the values whose code the type doesn't define, so data left outside the type's fields
  // still shows.
  for (const auto& [code, value] : dataOf(record).items()) {
    if (!findField(type, code)) codes.push_back(code);
  }
  std::string values;
  for (const std::string& code : codes) {
    const Json& value = dataOf(record)[code];
    if (!present(value)) continue;
    std::string piece;
    if (value.is_boolean()) {
      // A flag of a known field is told by the field's name, with "не " in front when false.
      // Without a field there is no name to use, so only "да" or "нет" remains.
      const Json* field = findField(type, code);
      if (field) piece = (value.get<bool>() ? "" : "не ") + toLowerText(textOf(*field, "name"));
      else piece = value.get<bool>() ? "да" : "нет";
    } else {
      piece = shown(value);
    }
    values += (values.empty() ? "" : " · ") + piece;
  }
  return values.empty() ? text : text + " " + values;
}

}  // namespace

std::string eventLine(const Json& record, const Json& type) {
  static const Json none;
  // Returns a reference on both paths, since EventLineInput stores references to these values; a
  // missing key points to the static null.
  const auto field = [&](const char* key) -> const Json& {
    const auto found = record.find(key);
    return found != record.end() ? *found : none;
  };
  // EventLineInput only views these two texts, so they are held in locals until the line is
  // written.
  const std::string item = textOf(record, "item_name"), unit = textOf(record, "amount_unit");
  return EventLineFormat(type).line({field("data"), item, field("amount"), unit, field("value")});
}

EventLineFormat::EventLineFormat(const Json& type)
    : type_(&type), code_(textOf(type, "code")), lowerName_(toLowerText(textOf(type, "name"))) {
  for (const Json& field : fieldsOf(type)) {
    // Any non-null setting, even false, switches the type to the configured line. If no field is
    // then flagged, the line is just the name and the amount.
    configured_ = configured_ || !field.value("in_journal", Json()).is_null();
    if (!flagOf(field, "in_journal")) continue;
    ShownField& shown_field = shown_.emplace_back();
    shown_field.code = textOf(field, "code");
    shown_field.name = toLowerText(textOf(field, "name"));
    shown_field.flag = textOf(field, "kind") == "bool";
    // Without a short label the field's lower-case name introduces the value.
    const std::string short_label = textOf(field, "short");
    shown_field.label = short_label.empty() ? shown_field.name : short_label;
    shown_field.unit = textOf(field, "unit");
  }
}

std::string EventLineFormat::line(const EventLineInput& record) const {
  if (configured_) return configuredLine(record);
  if (auto line = knownLine(record, code_)) return *line;
  return otherLine(record, *type_, lowerName_);
}

std::string EventLineFormat::configuredLine(const EventLineInput& record) const {
  // The item's name replaces the type's name here, whereas otherLine writes both.
  std::string text = record.itemName.empty() ? lowerName_ : std::string(record.itemName);
  text += amountPart(record);
  std::string pieces;
  for (const ShownField& field : shown_) {
    const Json& value = dataValue(record, field.code);
    if (!present(value)) continue;
    std::string piece;
    if (field.flag) {
      // As with symptoms, only a clear "no" adds "не "; an unreadable flag reads as yes.
      auto flag = flagValue(value);
      piece = (flag && !*flag ? "не " : "") + field.name;
    } else if (!field.unit.empty() && field.label == field.unit) {
      // When label and unit are the same, the label is dropped: 30 with "г" for both reads "30 г",
      // not "г 30 г".
      piece = shown(value) + " " + field.unit;
    } else {
      // The label "У", the value 30 and the unit "г" give "У 30 г".
      piece = field.label + " " + shown(value) + (field.unit.empty() ? "" : " " + field.unit);
    }
    pieces += (pieces.empty() ? "" : " · ") + piece;
  }
  return pieces.empty() ? text : text + " · " + pieces;
}

}  // namespace velun
