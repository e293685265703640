#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"

namespace velun {

/// The kinds a field may have, in the order they are offered.
inline constexpr std::array<std::string_view, 6> FIELD_KINDS = {"number", "int", "bool", "scale", "enum", "text"};

[[nodiscard]] bool isFieldKind(std::string_view kind);

/// A number, or text that is one once spaces are removed and the first comma becomes a point.
[[nodiscard]] std::optional<double> parseNumber(const Json& value);

/// A number typed into a form: none for an empty input; UserError "{label}: не понял число «{text}»"
/// for one that cannot be read, so that a typo never replaces a stored number with nothing.
[[nodiscard]] std::optional<double> formNumber(const Json& value, std::string_view label);

/// true/false, or one of the yes/no words people use ("принял", "пропустил", …).
[[nodiscard]] std::optional<bool> parseBool(const Json& value);

/// The text form of any value: strings as they are, whole numbers without a fraction.
[[nodiscard]] std::string valueText(const Json& value);

/// Null and blank text: a value that was not given.
[[nodiscard]] bool isEmptyInput(const Json& value);

/// Rounds half up to `decimals` places, the way the stored numbers are rounded.
[[nodiscard]] double roundTo(double value, int decimals);

/// One value coerced to a field's kind, or the reason it cannot be.
struct CoercedValue {
  Json value;
  std::string problem;  // empty when the value is usable; names the field by its code, for the model
  std::string reason;   // the same problem in the person's words, without the field: "не понял число «abc»"
};

/// Coerces a raw value to the field (a field row as `loadTypes` yields it); empty input is not handled here.
[[nodiscard]] CoercedValue coerceFieldValue(const Json& field, const Json& raw);

struct FieldCheckOptions {
  bool has_item = false;         // the record names a dictionary item
  Json assumed = Json::array();  // what the record marks as assumed
  bool check_required = true;    // corrections keep the values they do not touch
};

/// A body measurement of the built-in types that no true reading puts at zero or below: sugar, weight,
/// blood pressure and pulse. Every writer refuses such a value instead of asking "Точно?".
[[nodiscard]] bool mustBePositive(std::string_view type_code, std::string_view field_code);

/// The outcome of reading a record's field values against its type.
struct FieldCheck {
  Json data = Json::object();
  std::vector<std::string> problems;  // for the model: fields by their codes
  std::vector<std::string> forPerson;  // the same problems for a form: fields by their names

  [[nodiscard]] bool ok() const { return problems.empty(); }
  /// All problems of the record in one line, joined by "; ".
  [[nodiscard]] std::string message() const;
};

/// Reads the given values {field code: raw} against a type (as `loadTypes` yields it), collecting every problem.
[[nodiscard]] FieldCheck checkFieldValues(const Json& type, const Json& values, const FieldCheckOptions& options = {});

}  // namespace velun
