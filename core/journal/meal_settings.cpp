/*
 * Merges given settings over the defaults, into typed fields for the analysis and into a JSON
 * object for reports. The `OrderedJson` overload of `mealSettings` holds the merge rules: it sets
 * defaults, takes values of the right type, then writes the effective values over a copy of what
 * was given. The other two entry points convert their input and delegate to it. Factor order is
 * stored in a separate array, because a `Json` object sorts its keys.
 */
#include "core/journal/meal_settings.hpp"

#include <charconv>
#include <cmath>

namespace velun {
namespace {

// Type codes first, then the factors the analysis derives itself.
const std::vector<std::pair<std::string, std::string>>& defaultFactors() {
  // Two codes may share a label, as `strength` and `cardio` do; the meal table groups factors by
  // label, so both appear under one name.
  static const std::vector<std::pair<std::string, std::string>> factors = {
      {"smoke", "курево"},          {"med", "лекарства"},       {"strength", "нагрузка"}, {"cardio", "нагрузка"},
      {"with", "вместе с другой едой"}, {"small", "мелочь рядом"}, {"food", "ещё еда"},      {"sleepless", "не спал"}};
  return factors;
}

std::vector<MealPoint> defaultPoints() { return {{"p30", "+30", 30, 10}, {"p60", "+60", 60, 15}, {"p120", "+120", 120, 30}}; }

// A minute count as people write it: "30", "7.5".
std::string minuteText(double value) {
  // The size check keeps the cast within the range of `long long`; larger values and infinities go
  // to `to_chars`, whose shortest form of a double fits the buffer.
  if (std::floor(value) == value && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
  char buf[32];
  auto written = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, written.ptr);
}

// A missing key and a value of another type both give nothing, so callers need not tell them
// apart.
std::optional<double> numberAt(const OrderedJson& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

// A given number replaces the default; anything else keeps it, so a typo cannot turn a window into NaN.
void takeNumber(const OrderedJson& given, const char* key, double& into) {
  if (auto number = numberAt(given, key)) into = *number;
}

// Every list entry yields a point, even one that is not an object, so the number of columns
// follows the list.
std::vector<MealPoint> pointsOf(const OrderedJson& list) {
  std::vector<MealPoint> points;
  size_t index = 0;
  for (const OrderedJson& given : list) {
    MealPoint point;
    if (given.is_object()) {
      point.min = numberAt(given, "min");
      point.tol = numberAt(given, "tol");
      if (auto key = given.find("key"); key != given.end() && key->is_string()) point.key = key->get<std::string>();
      if (auto label = given.find("label"); label != given.end() && label->is_string()) point.label = label->get<std::string>();
    }
    // `{"min": 45}` becomes key "p45" with label "+45". An entry without a numeric `min` uses its
    // place in the list: the third one becomes "p2" and "+2".
    const std::string mark = point.min ? minuteText(*point.min) : std::to_string(index);
    if (point.key.empty()) point.key = "p" + mark;
    if (point.label.empty()) point.label = "+" + mark;
    points.push_back(std::move(point));
    ++index;
  }
  return points;
}

// An absent `min` or `tol` is written as null, which `pointsOf` reads back as absent, so points
// survive the way through the analysis.
Json pointsJson(const std::vector<MealPoint>& points) {
  Json list = Json::array();
  for (const MealPoint& point : points) {
    list.push_back({{"key", point.key},
                    {"label", point.label},
                    {"min", point.min ? Json(*point.min) : Json()},
                    {"tol", point.tol ? Json(*point.tol) : Json()}});
  }
  return list;
}

}  // namespace

std::string MealSettings::labelOf(const std::string& code) const {
  for (const auto& [factor, label] : factors) {
    if (factor == code) return label;
  }
  return code;
}

bool MealSettings::isFactor(const std::string& code) const {
  for (const auto& entry : factors) {
    if (entry.first == code) return true;
  }
  return false;
}

bool MealSettings::isBackground(const std::string& code) const {
  for (const std::string& entry : background) {
    if (entry == code) return true;
  }
  return false;
}

MealSettings mealSettings(const OrderedJson& given_in) {
  static const OrderedJson empty = OrderedJson::object();
  // Settings that are not an object count as none given; the static object keeps the reference
  // valid.
  const OrderedJson& given = given_in.is_object() ? given_in : empty;
  MealSettings settings;
  settings.points = defaultPoints();
  settings.factors = defaultFactors();

  if (auto curve = given.find("curve"); curve != given.end() && curve->is_string()) settings.curve = curve->get<std::string>();
  if (auto food = given.find("food"); food != given.end() && food->is_string()) settings.food = food->get<std::string>();
  takeNumber(given, "minCarbs", settings.minCarbs);
  takeNumber(given, "spreadMax", settings.spreadMax);
  takeNumber(given, "narrowWidth", settings.narrowWidth);
  takeNumber(given, "sleeplessHours", settings.sleeplessHours);
  // Has no default: without a number it stays empty here and becomes null in the merged object.
  settings.startSplit = numberAt(given, "startSplit");

  if (auto windows = given.find("windows"); windows != given.end() && windows->is_object()) {
    takeNumber(*windows, "startBefore", settings.startBefore);
    takeNumber(*windows, "mealGap", settings.mealGap);
    takeNumber(*windows, "peakAfter", settings.peakAfter);
    if (auto points = windows->find("points"); points != windows->end() && points->is_array()) settings.points = pointsOf(*points);
  }
  if (auto factors = given.find("factors"); factors != given.end() && factors->is_object()) {
    // The given factors replace the defaults as a whole, so an empty object leaves no factors. A
    // label that is not a string falls back to its code.
    settings.factors.clear();
    for (const auto& [code, label] : factors->items()) {
      settings.factors.emplace_back(code, label.is_string() ? label.get<std::string>() : code);
    }
  }
  if (auto background = given.find("background"); background != given.end() && background->is_array()) {
    for (const OrderedJson& code : *background) {
      // The check runs against the list built so far, so a code given twice is kept once, at its
      // first place.
      if (code.is_string() && !settings.isBackground(code.get<std::string>())) settings.background.push_back(code.get<std::string>());
    }
  }

  // Keys the analysis does not know pass through: a report may keep its own next to ours.
  Json merged = Json::object();
  // Going through text turns the order-keeping value into a `Json` one at every depth.
  for (const auto& [key, value] : given.items()) merged[key] = Json::parse(value.dump());
  // Starts from the given windows so their unknown keys survive as well. The known keys are then
  // overwritten with the effective values: a `mealGap` given as text shows up as the default 20.
  Json windows = merged.contains("windows") && merged["windows"].is_object() ? merged["windows"] : Json::object();
  windows["startBefore"] = settings.startBefore;
  windows["mealGap"] = settings.mealGap;
  windows["peakAfter"] = settings.peakAfter;
  windows["points"] = pointsJson(settings.points);
  merged["windows"] = windows;
  merged["curve"] = settings.curve;
  merged["food"] = settings.food;
  merged["minCarbs"] = settings.minCarbs;
  merged["startSplit"] = settings.startSplit ? Json(*settings.startSplit) : Json();
  merged["spreadMax"] = settings.spreadMax;
  merged["narrowWidth"] = settings.narrowWidth;
  merged["sleeplessHours"] = settings.sleeplessHours;
  // `factors` loses the given order once stored; `order` records it for `mealSettingsOfAnalysis`.
  Json factors = Json::object(), order = Json::array();
  for (const auto& [code, label] : settings.factors) {
    factors[code] = label;
    order.push_back(code);
  }
  merged["factors"] = factors;
  merged["factorOrder"] = order;
  merged["background"] = settings.background;
  // Set last, when the typed fields are final, so both forms agree.
  settings.json = std::move(merged);
  return settings;
}

MealSettings mealSettings(const Json& given) {
  return mealSettings(given.is_object() ? OrderedJson::parse(given.dump()) : OrderedJson::object());
}

// Undoes the sorting of `factors` before merging again. With factors stored as cardio, smoke and
// `factorOrder` as smoke, cardio, the result lists smoke first. The other effective values are
// read back as if they had been given.
MealSettings mealSettingsOfAnalysis(const Json& merged) {
  if (!merged.is_object()) return mealSettings();
  OrderedJson given = OrderedJson::parse(merged.dump());
  // `value` returns a copy; binding it to a const reference keeps that copy alive to the end of
  // the function.
  const Json& factors = merged.value("factors", Json::object());
  const Json& order = merged.value("factorOrder", Json::array());
  if (factors.is_object() && order.is_array()) {
    OrderedJson ordered = OrderedJson::object();
    for (const Json& code : order) {
      // A code goes through only when both the order and the factors hold it.
      if (code.is_string() && factors.contains(code.get<std::string>())) ordered[code.get<std::string>()] = factors[code.get<std::string>()];
    }
    given["factors"] = ordered;
  }
  return mealSettings(given);
}

}  // namespace velun
