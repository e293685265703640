#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/common/clock.hpp"
#include "core/common/json.hpp"
#include "core/storage/database.hpp"

namespace velun {

/// A current journal record as the meal analysis reads it. `data` is parsed only for records that are
/// not readings of the curve: a reading's number is its `value` column.
struct MealRecord {
  std::string id;
  TimePoint at;
  std::optional<TimePoint> atFrom;  // start of a span (smoking 11:30–11:45), when it has one
  std::string typeCode;
  std::string typeName;
  std::string itemId;
  std::string itemName;
  std::optional<double> amount;
  std::string unit;
  std::optional<double> value;
  std::vector<std::string> assumed;  // field codes that were assumed, "amount" and "at" among them
  std::string quote;
  Json data;  // null for readings: an empty object would cost an allocation per reading
};

/// Everything one analysis reads: records of the period widened by a day on each side, the program's
/// types as loaded, predictions as listed, and the settings to merge over the defaults.
struct MealInput {
  std::vector<MealRecord> events;
  Rows types;
  Rows predictions;
  OrderedJson settings = OrderedJson::object();
};

/// Meals of the records with their start, points, peak, factors and predictions:
/// {settings, nutrients, curveName, meals}, or {meals: [], settings, error} when the program lacks
/// the curve or the food type.
[[nodiscard]] Json analyzeMeals(const MealInput& input);

/// {n, mean (one decimal), min, max} of the numbers in the list, other values skipped; {n: 0} when none.
[[nodiscard]] Json numberStats(const Json& values);

/// Rounds to one decimal, halves upwards, as the analysis shows every figure.
[[nodiscard]] double round1(double value);

}  // namespace velun
