#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/json.hpp"

namespace velun {

/// A point after a meal at which the nearest reading is looked for. A point without a numeric `min`
/// or `tol` keeps its column but finds no reading.
struct MealPoint {
  std::string key;    // "p60"
  std::string label;  // "+60"
  std::optional<double> min;
  std::optional<double> tol;
};

/// The analysis settings merged over the defaults, typed for the hot loops. `json` is the merged
/// object as reports show it; its `factors` object is sorted by code, so `factors` here keeps the
/// order in which they were given (the tables list them in that order).
struct MealSettings {
  std::string curve = "glucose";
  std::string food = "food";
  double startBefore = 60;
  std::vector<MealPoint> points;
  double mealGap = 20;
  double peakAfter = 180;
  double minCarbs = 5;
  std::optional<double> startSplit;
  double spreadMax = 1.5;
  double narrowWidth = 1.5;
  std::vector<std::pair<std::string, std::string>> factors;  // code → label, in the given order
  std::vector<std::string> background;  // codes, in the given order
  double sleeplessHours = 12;
  Json json;

  /// The label of a factor code; the code itself when it is not a factor.
  [[nodiscard]] std::string labelOf(const std::string& code) const;
  /// Whether the code is one of the factors.
  [[nodiscard]] bool isFactor(const std::string& code) const;
  /// Whether the code is declared background: labelled, but the meal stays clean.
  [[nodiscard]] bool isBackground(const std::string& code) const;
};

/// Given settings merged over the defaults: top-level keys replace, `windows` merges key by key, a
/// given point list replaces the default one (keys "p{min}", labels "+{min}" where not given), a
/// given `factors` object replaces the default one in its own order, `background` replaces.
[[nodiscard]] MealSettings mealSettings(const OrderedJson& given = OrderedJson::object());

/// The same for settings whose key order was not kept: factors then come in code order.
[[nodiscard]] MealSettings mealSettings(const Json& given);

/// The settings as `mealSettings` merged them, read back from the `settings` object of an analysis.
[[nodiscard]] MealSettings mealSettingsOfAnalysis(const Json& merged);

}  // namespace velun
