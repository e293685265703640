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

bool present(const Json& value) { return !value.is_null() && !(value.is_string() && trim(value.get<std::string>()).empty()); }

const Json& dataOf(const Json& record) {
  static const Json empty = Json::object();
  return record.contains("data") && record["data"].is_object() ? record["data"] : empty;
}

Json dataValue(const Json& record, const char* code) {
  const Json& data = dataOf(record);
  return data.contains(code) ? data[code] : Json();
}

std::string amountPart(const Json& record) {
  if (!record.contains("amount") || record["amount"].is_null()) return {};
  std::string part = " " + shown(record["amount"]);
  const std::string unit = textOf(record, "amount_unit");
  if (!unit.empty()) part += " " + unit;
  return part;
}

std::string itemOr(const Json& record, const char* fallback) {
  const std::string item = textOf(record, "item_name");
  return item.empty() ? fallback : item;
}

std::optional<bool> flagValue(const Json& value) { return parseBool(value); }

std::string configuredLine(const Json& record, const Json& type) {
  std::string text = textOf(record, "item_name");
  if (text.empty()) text = toLowerText(textOf(type, "name"));
  text += amountPart(record);
  std::string pieces;
  for (const Json& field : fieldsOf(type)) {
    if (!flagOf(field, "in_journal")) continue;
    const Json value = dataValue(record, textOf(field, "code").c_str());
    if (!present(value)) continue;
    std::string piece;
    const std::string name = toLowerText(textOf(field, "name"));
    if (textOf(field, "kind") == "bool") {
      auto flag = flagValue(value);
      piece = (flag && !*flag ? "не " : "") + name;
    } else {
      const std::string short_label = textOf(field, "short");
      const std::string label = short_label.empty() ? name : short_label;
      const std::string unit = textOf(field, "unit");
      if (!unit.empty() && label == unit) piece = shown(value) + " " + unit;
      else piece = label + " " + shown(value) + (unit.empty() ? "" : " " + unit);
    }
    pieces += (pieces.empty() ? "" : " · ") + piece;
  }
  return pieces.empty() ? text : text + " · " + pieces;
}

std::optional<std::string> knownLine(const Json& record, const std::string& code) {
  const Json main_value = present(dataValue(record, "value")) ? dataValue(record, "value") : record.value("value", Json());
  if (code == "glucose") {
    std::string text = "сахар " + shown(main_value);
    if (present(dataValue(record, "context"))) text += " · " + shown(dataValue(record, "context"));
    return text;
  }
  if (code == "symptom") {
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

std::string otherLine(const Json& record, const Json& type) {
  std::string text = toLowerText(textOf(type, "name"));
  const std::string item = textOf(record, "item_name");
  if (!item.empty()) text += " " + item;
  text += amountPart(record);
  // Values in the type's field order, then any others by code, so the line reads the same everywhere.
  std::vector<std::string> codes;
  for (const Json& field : fieldsOf(type)) {
    if (dataOf(record).contains(textOf(field, "code"))) codes.push_back(textOf(field, "code"));
  }
  for (const auto& [code, value] : dataOf(record).items()) {
    if (!findField(type, code)) codes.push_back(code);
  }
  std::string values;
  for (const std::string& code : codes) {
    const Json& value = dataOf(record)[code];
    if (!present(value)) continue;
    std::string piece;
    if (value.is_boolean()) {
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
  bool configured = false;
  for (const Json& field : fieldsOf(type)) configured = configured || !field.value("in_journal", Json()).is_null();
  if (configured) return configuredLine(record, type);
  if (auto line = knownLine(record, textOf(type, "code"))) return *line;
  return otherLine(record, type);
}

}  // namespace velun
