/*
 * Groups food records into meals and describes each by the curve readings around it: the value at
 * the start, at set points after it and at the peak, along with factors that may have affected
 * them. Records are split by type into lists ordered by time, food is grouped into meals, and
 * predictions are attached to those meals. Each meal is then rendered to JSON through a shared
 * context of references. The lookups are binary searches, so the lists must be in time order
 * before rendering starts. Results point back into the input records, which must stay in place
 * until the JSON is built.
 */
#include "core/journal/meal_analysis.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/meal_grouping.hpp"
#include "core/journal/meal_settings.hpp"
#include "core/journal/significance.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

using std::chrono::milliseconds;

// Counted from the meal's start and inclusive: for a meal at 12:00, a factor beginning at 14:00
// still counts.
constexpr double kFactorWindowAfter = 120;  // minutes; fixed, whatever the points are

// Fractions of a minute survive as milliseconds: 0.5 becomes 30,000 ms.
milliseconds minutesSpan(double minutes) { return milliseconds(std::llround(minutes * 60'000)); }

// Signed: negative when `to` is the earlier moment, which is how marks before a meal get their
// minus.
double minutesBetween(TimePoint from, TimePoint to) {
  return static_cast<double>(std::chrono::duration_cast<milliseconds>(to - from).count()) / 60'000.0;
}

// Whole minutes, halves upwards (−2,5 → −2), as every minute mark is shown.
double roundedMinutes(TimePoint from, TimePoint to) {
  const double rounded = std::floor(minutesBetween(from, to) + 0.5);
  return rounded == 0 ? 0 : rounded;
}

long long epochMs(TimePoint at) { return std::chrono::duration_cast<milliseconds>(at.time_since_epoch()).count(); }

// Absent numbers and empty texts become null, so the key stays in the result.
Json orNull(const std::optional<double>& value) { return value ? Json(*value) : Json(); }
Json orNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

// The first match wins. The pointer leads into `types` and is null when no type has the code.
const Json* typeByCode(const Rows& types, const std::string& code) {
  for (const Json& type : types) {
    if (textOf(type, "code") == code) return &type;
  }
  return nullptr;
}

// None, rather than 0, for a missing or non-numeric entry, so that sums can tell "not known" from
// a real zero.
std::optional<double> numberIn(const Json& data, const std::string& key) {
  if (!data.is_object()) return std::nullopt;
  auto found = data.find(key);
  if (found == data.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

std::string displayName(const MealRecord& record) { return record.itemName.empty() ? record.typeName : record.itemName; }

// One usable value of the curve; `record` points into the input and gives access to its id and
// assumptions.
struct Reading {
  TimePoint at;
  double value;
  const MealRecord* record;
};

// The pair serves the two searches: with lower_bound, this one finds the first reading at or after
// a moment; with upper_bound, the next one finds the first strictly after it.
bool readingBefore(const Reading& reading, TimePoint at) { return reading.at < at; }
bool timeBefore(TimePoint at, const Reading& reading) { return at < reading.at; }

// `small[i]` tells about `records[i]`, so the two vectors must grow together.
struct Meal {
  TimePoint t0;
  std::vector<const MealRecord*> records;
  std::vector<bool> small;
  std::vector<Json> predictions;
};

// Each prediction of the curve goes to the meal it was about: the latest meal whose window holds the
// moment it was settled (or made), else a meal that began soon after it.
void assignPredictions(std::vector<Meal>& meals, const Rows& predictions, const std::vector<Reading>& readings,
                       const MealSettings& settings) {
  std::unordered_map<std::string_view, TimePoint> reading_times;  // built only when a row lacks outcome_at
  // With peakAfter 180 and startBefore 30, a meal at 8:00 takes predictions up to 11:30. One at
  // 12:40 is too late for it but goes to a meal at 13:00, which is 20 minutes ahead; one at 11:45
  // fits neither and is dropped.
  const auto after_window = minutesSpan(settings.peakAfter + settings.startBefore);
  const auto before_window = minutesSpan(settings.startBefore);
  for (const Json& prediction : predictions) {
    if (textOf(prediction, "type_code") != settings.curve) continue;
    std::optional<TimePoint> moment;
    const std::string outcome = textOf(prediction, "outcome_event_id");
    if (!outcome.empty()) {
      if (auto outcome_at = parseIsoTime(textOf(prediction, "outcome_at"))) {
        // Several readings can share one instant, so the id decides among them. If none matches,
        // the moment stays unset and falls back to "made_at" below.
        for (auto it = std::lower_bound(readings.begin(), readings.end(), *outcome_at, readingBefore);
             it != readings.end() && it->at == *outcome_at && !moment; ++it) {
          if (it->record->id == outcome) moment = it->at;
        }
      } else {
        // The keys are views of the ids inside the records, which outlive this map.
        if (reading_times.empty()) {
          for (const Reading& reading : readings) reading_times.emplace(reading.record->id, reading.at);
        }
        if (auto found = reading_times.find(outcome); found != reading_times.end()) moment = found->second;
      }
    }
    if (!moment) moment = parseIsoTime(textOf(prediction, "made_at"));
    if (!moment) continue;
    // Finds the first meal after the moment, so the one before it is the latest that had already
    // begun. This needs the meals ordered by `t0`.
    auto later = std::upper_bound(meals.begin(), meals.end(), *moment,
                                  [](TimePoint at, const Meal& meal) { return at < meal.t0; });
    Meal* meal = nullptr;
    if (later != meals.begin() && *moment - std::prev(later)->t0 <= after_window) meal = &*std::prev(later);
    else if (later != meals.end() && later->t0 - *moment <= before_window) meal = &*later;
    if (!meal) continue;
    // Works on a copy, because the input rows are const and the entry gains a width.
    Json entry = prediction;
    const Json& low = prediction.value("low", Json());
    const Json& high = prediction.value("high", Json());
    // The width is null unless both bounds are numbers; bounds of 6.1 and 8.4 give 2.3.
    entry["width"] = low.is_number() && high.is_number() ? Json(round1(high.get<double>() - low.get<double>())) : Json();
    meal->predictions.push_back(std::move(entry));
  }
}

// Holds references, so the objects behind it must outlive it; analyzeMeals keeps them as locals
// for the whole rendering.
struct Context {
  const MealSettings& settings;
  const Json& curve_type;
  const Json& nutrients;
  const std::vector<Reading>& readings;
  const std::vector<const MealRecord*>& factor_records;  // records of factor types, by time
  milliseconds longest_span;                              // of those records, to bound the scan
  const std::vector<const MealRecord*>& sleepless;        // "не спал" records, by time
  const std::vector<const MealRecord*>& small_left;       // bites that joined no meal, by time
};

std::string itemNames(const Meal& meal) {
  std::vector<std::string> names;
  for (const MealRecord* record : meal.records) names.push_back(displayName(*record));
  return joinText(names, ", ");
}

// Takes the latest reading at or before the meal, if it is no older than startBefore. With 30
// minutes allowed and a meal at 12:00, a reading at 11:50 serves and gives 10 minutes, while one
// at 11:20 alone gives null. `start_value` is set just on success, so the caller passes it in
// empty.
Json startOf(const Context& ctx, TimePoint s, std::optional<double>& start_value) {
  auto after = std::upper_bound(ctx.readings.begin(), ctx.readings.end(), s, timeBefore);
  if (after == ctx.readings.begin()) return nullptr;
  const Reading& reading = *std::prev(after);
  if (s - reading.at > minutesSpan(ctx.settings.startBefore)) return nullptr;
  start_value = reading.value;
  return {{"value", reading.value},
          {"at", localIsoTime(reading.at)},
          {"min", roundedMinutes(reading.at, s)},
          {"assumed", !reading.record->assumed.empty()}};
}

// Picks the reading nearest to the target within the tolerance, both edges included. For a meal at
// 12:00, a point at 60 minutes and a tolerance of 15, readings at 12:50 and 13:10 are equally near
// and 12:50 is taken.
Json pointOf(const Context& ctx, const MealPoint& point, TimePoint s, std::optional<TimePoint> next, int number,
             std::optional<double> start) {
  // A point without a time or tolerance, or with a negative tolerance, has no result; a tolerance
  // of 0 demands a reading at the exact moment.
  if (!point.min || !point.tol || *point.tol < 0) return nullptr;
  const TimePoint target = s + minutesSpan(*point.min);
  const auto tol = minutesSpan(*point.tol);
  const Reading* nearest = nullptr;
  auto distance = milliseconds::max();
  for (auto it = std::lower_bound(ctx.readings.begin(), ctx.readings.end(), target - tol, readingBefore);
       it != ctx.readings.end() && it->at <= target + tol; ++it) {
    const auto off = std::chrono::abs(std::chrono::duration_cast<milliseconds>(it->at - target));
    if (off < distance) {  // strictly nearer: of two equally near, the earlier stays
      distance = off;
      nearest = &*it;
    }
  }
  if (!nearest) return nullptr;
  // Past the next meal's start, the reading can reflect that meal too. The value and "rawDelta"
  // are still given, but "delta" and "significant" stay null. A reading exactly at the next start
  // isn't treated as past it.
  const bool after_next = next && nearest->at > *next;
  Json result = {{"value", nearest->value},
                 {"at", localIsoTime(nearest->at)},
                 {"min", roundedMinutes(s, nearest->at)},
                 {"afterNextMeal", after_next},
                 {"nextNo", after_next ? Json(number + 1) : Json()},
                 {"delta", nullptr},
                 {"significant", nullptr},
                 {"rawDelta", start ? Json(round1(nearest->value - *start)) : Json()}};
  if (start && !after_next) {
    result["delta"] = round1(nearest->value - *start);
    // Judged on the stored values, not on the rounded delta shown beside it.
    result["significant"] = isSignificant(ctx.curve_type, *start, nearest->value);
  }
  return result;
}

// Searches from just after the start to the end of the peak window, or to the next meal if that
// comes first. A meal at 12:00 with a window of 180 minutes and a next meal at 14:00 is searched
// up to 14:00 and marked as cut. A reading at the very start is left out, since startOf may use
// it.
Json peakOf(const Context& ctx, TimePoint s, std::optional<TimePoint> next, std::optional<double> start) {
  const TimePoint window_end = s + minutesSpan(ctx.settings.peakAfter);
  const bool cut = next && *next < window_end;
  const TimePoint end = cut ? *next : window_end;
  const Reading* peak = nullptr;
  for (auto it = std::upper_bound(ctx.readings.begin(), ctx.readings.end(), s, timeBefore);
       it != ctx.readings.end() && it->at <= end; ++it) {
    // Strictly greater, so of equal highs the earliest is the peak.
    if (!peak || it->value > peak->value) peak = &*it;
  }
  if (!peak) return nullptr;
  return {{"value", peak->value},
          {"at", localIsoTime(peak->at)},
          {"min", roundedMinutes(s, peak->at)},
          {"delta", start ? Json(round1(peak->value - *start)) : Json()},
          {"cut", cut}};
}

// `min` is relative to the meal's start, negative before it. The span begins as null and is filled
// by factorsOf for records that have a start.
Json factor(const MealSettings& settings, const std::string& code, Json item, Json value, double min) {
  return {{"code", code},
          {"label", settings.labelOf(code)},
          {"item", std::move(item)},
          {"value", std::move(value)},
          {"min", min},
          {"span", nullptr},
          {"background", settings.isBackground(code)}};
}

// Gathers what surrounds one meal, from startBefore minutes ahead of it to the fixed window after
// it. Records of factor types come first without a check here, because analyzeMeals admitted them
// by that test; each of the other factors is added just when the settings list it.
Json factorsOf(const Context& ctx, const std::vector<Meal>& meals, size_t index) {
  const MealSettings& settings = ctx.settings;
  const Meal& meal = meals[index];
  const TimePoint s = meal.t0;
  const TimePoint window_from = s - minutesSpan(settings.startBefore);
  const TimePoint window_to = s + minutesSpan(kFactorWindowAfter);
  Json factors = Json::array();

  // Records are ordered by their end; a span that ends after the window may still start inside it.
  auto first = std::lower_bound(ctx.factor_records.begin(), ctx.factor_records.end(), window_from,
                                [](const MealRecord* record, TimePoint at) { return record->at < at; });
  // The end of a record can lie past the window by at most the longest span, which bounds the
  // scan. With a window closing at 14:00 and a longest span of 90 minutes, it runs to 15:30 and so
  // meets an entry from 13:30 to 15:00; those starting after 14:00 are skipped below.
  for (auto it = first; it != ctx.factor_records.end() && (*it)->at <= window_to + ctx.longest_span; ++it) {
    const MealRecord& record = **it;
    // Guards against a start recorded after the end: the earlier of the two is used.
    const TimePoint from = record.atFrom ? std::min(*record.atFrom, record.at) : record.at;
    if (from > window_to) continue;
    // A span that began before the window is marked at the window's edge: sleep from 23:00 to
    // 11:45 before a meal at 12:00 shows -30 when startBefore is 30. The real start stays in
    // "span".
    Json entry = factor(settings, record.typeCode, orNull(record.itemName), orNull(record.value),
                        roundedMinutes(s, std::max(from, window_from)));
    if (record.atFrom) {
      entry["span"] = {{"from", clockTime(*record.atFrom)},
                       {"to", clockTime(record.at)},
                       {"hours", round1(minutesBetween(*record.atFrom, record.at) / 60)}};
    }
    factors.push_back(std::move(entry));
  }

  if (settings.isFactor("sleepless")) {
    // This factor has its own reach, counted in hours back from the meal, and doesn't look past
    // the meal's start.
    const TimePoint since = s - minutesSpan(settings.sleeplessHours * 60);
    auto it = std::lower_bound(ctx.sleepless.begin(), ctx.sleepless.end(), since,
                               [](const MealRecord* record, TimePoint at) { return record->at < at; });
    for (; it != ctx.sleepless.end() && (*it)->at <= s; ++it) {
      factors.push_back(factor(settings, "sleepless", nullptr, nullptr, roundedMinutes(s, (*it)->at)));
    }
  }
  // One record alone has nothing beside it; with more, the factor names the whole meal.
  if (settings.isFactor("with") && meal.records.size() > 1) {
    factors.push_back(factor(settings, "with", itemNames(meal), nullptr, 0));
  }
  if (settings.isFactor("small")) {
    auto it = std::lower_bound(ctx.small_left.begin(), ctx.small_left.end(), window_from,
                               [](const MealRecord* record, TimePoint at) { return record->at < at; });
    for (; it != ctx.small_left.end() && (*it)->at <= window_to; ++it) {
      factors.push_back(factor(settings, "small", displayName(**it), orNull((*it)->value), roundedMinutes(s, (*it)->at)));
    }
  }
  // Just the directly following meal is checked, and it counts if it starts within the window,
  // edge included.
  if (settings.isFactor("food") && index + 1 < meals.size() && meals[index + 1].t0 <= window_to) {
    factors.push_back(factor(settings, "food", itemNames(meals[index + 1]), nullptr, roundedMinutes(s, meals[index + 1].t0)));
  }
  return factors;
}

Json itemOf(const MealRecord& record, bool small) {
  return {{"id", record.id},
          {"itemId", orNull(record.itemId)},
          {"name", displayName(record)},
          {"at", localIsoTime(record.at)},
          {"amount", orNull(record.amount)},
          {"unit", orNull(record.unit)},
          {"data", record.data},
          {"assumed", record.assumed},
          {"quote", orNull(record.quote)},
          {"small", small}};
}

// Renders one meal. The number is its place plus one, so "nextNo" in a point refers to the
// following entry of the list. startOf must run before the points and the peak, because it fills
// the value their deltas are taken from.
Json mealJson(const Context& ctx, const std::vector<Meal>& meals, size_t index) {
  const Meal& meal = meals[index];
  const int number = static_cast<int>(index) + 1;
  const TimePoint s = meal.t0;
  const std::optional<TimePoint> next = index + 1 < meals.size() ? std::optional(meals[index + 1].t0) : std::nullopt;

  Json items = Json::array();
  bool assumed = false;
  for (size_t pos = 0; pos < meal.records.size(); ++pos) {
    items.push_back(itemOf(*meal.records[pos], meal.small[pos]));
    assumed = assumed || !meal.records[pos]->assumed.empty();
  }
  Json sums = Json::object();
  for (const Json& nutrient : ctx.nutrients) {
    const std::string code = nutrient["code"].get<std::string>();
    // Stays null when no record of the meal gives this nutrient; 12.5 from one record and nothing
    // from another gives 12.5.
    std::optional<double> sum;
    for (const MealRecord* record : meal.records) {
      if (auto number_value = numberIn(record->data, code)) sum = sum.value_or(0) + *number_value;
    }
    sums[code] = sum ? Json(round1(*sum)) : Json();
  }

  std::optional<double> start_value;
  Json start = startOf(ctx, s, start_value);
  Json points = Json::object();
  for (const MealPoint& point : ctx.settings.points) points[point.key] = pointOf(ctx, point, s, next, number, start_value);
  Json factors = factorsOf(ctx, meals, index);
  // Stays true while every factor is a background one, so a meal without factors keeps it as well.
  bool clean = true;
  for (const Json& entry : factors) clean = clean && entry["background"].get<bool>();

  return {{"no", number},
          {"at", localIsoTime(s)},
          {"t0", epochMs(s)},
          {"items", std::move(items)},
          {"sum", std::move(sums)},
          {"assumed", assumed},
          {"start", std::move(start)},
          {"points", std::move(points)},
          {"peak", peakOf(ctx, s, next, start_value)},
          {"factors", std::move(factors)},
          {"clean", clean},
          {"predictions", Json(meal.predictions)}};
}

}  // namespace

// Halves go upwards: 0.25 gives 0.3 and -0.25 gives -0.2.
double round1(double value) {
  const double rounded = std::floor(value * 10 + 0.5) / 10;
  return rounded == 0 ? 0 : rounded;
}

// Entries that aren't numbers are passed over and not counted: 4, null and 5.5 give n 2, mean 4.8,
// min 4 and max 5.5. The mean is rounded, the extremes are not.
Json numberStats(const Json& values) {
  long n = 0;
  double sum = 0, low = std::numeric_limits<double>::infinity(), high = -low;
  if (values.is_array()) {
    for (const Json& value : values) {
      if (!value.is_number()) continue;
      const double number = value.get<double>();
      ++n;
      sum += number;
      low = std::min(low, number);
      high = std::max(high, number);
    }
  }
  // Without numbers only the count is returned, so the infinities that seed the extremes never
  // reach the result.
  if (n == 0) return {{"n", 0}};
  return {{"n", n}, {"mean", round1(sum / static_cast<double>(n))}, {"min", low}, {"max", high}};
}

// Works through setup, sorting, grouping, predictions and rendering in that order, since each
// stage uses what the one before built.
Json analyzeMeals(const MealInput& input) {
  const MealSettings settings = mealSettings(input.settings);
  const Json* curve_type = typeByCode(input.types, settings.curve);
  const Json* food_type = typeByCode(input.types, settings.food);
  // Both types are needed to go on. The result then has no meals and an "error" naming the missing
  // type, the curve first if both are absent.
  if (!curve_type || !food_type) {
    const std::string missing = !curve_type ? settings.curve : settings.food;
    return {{"meals", Json::array()}, {"settings", settings.json}, {"error", "в профиле нет типа «" + missing + "»"}};
  }

  Json nutrients = Json::array();
  for (const Json& field : fieldsOf(*food_type)) {
    // Just the food fields flagged "from_item" are summed per meal.
    if (!flagOf(field, "from_item")) continue;
    nutrients.push_back({{"code", textOf(field, "code")}, {"name", textOf(field, "name")}, {"unit", orNull(textOf(field, "unit"))}});
  }

  std::vector<Reading> readings;
  std::vector<const MealRecord*> food, factor_records, sleepless;
  milliseconds longest_span{0};
  for (const MealRecord& record : input.events) {
    if (record.typeCode == settings.curve) {
      // Curve records without a finite value are left out here, so later comparisons and
      // differences work on real numbers.
      if (record.value && std::isfinite(*record.value)) readings.push_back({record.at, *record.value, &record});
    } else if (record.typeCode == settings.food) {
      food.push_back(&record);
    } else {
      if (settings.isFactor(record.typeCode)) {
        factor_records.push_back(&record);
        // Only spans that run forward in time widen the scan in factorsOf.
        if (record.atFrom && *record.atFrom < record.at) {
          longest_span = std::max(longest_span, std::chrono::duration_cast<milliseconds>(record.at - *record.atFrom));
        }
      }
      // Tested apart from the factor check above, so one sleep record can land in both lists or in
      // this one alone.
      if (record.typeCode == "sleep" && record.data.is_object() && record.data.contains("what") &&
          record.data["what"].is_string() && normalizeText(record.data["what"].get<std::string>()) == "не спал") {
        sleepless.push_back(&record);
      }
    }
  }
  // Readers hand records over by time already; sorting again is cheap and keeps hand-built lists honest.
  std::stable_sort(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) { return a.at < b.at; });
  auto by_time = [](const MealRecord* a, const MealRecord* b) { return a->at < b->at; };
  std::stable_sort(factor_records.begin(), factor_records.end(), by_time);
  std::stable_sort(sleepless.begin(), sleepless.end(), by_time);

  std::vector<FoodBite> bites;
  bites.reserve(food.size());
  // `bites[i]` describes `food[i]`; the indexes that grouping returns are used on both, so neither
  // list may be reordered.
  for (const MealRecord* record : food) bites.push_back({record->at, numberIn(record->data, "carbs")});
  const MealGroups groups = groupMeals(bites, settings.mealGap, settings.minCarbs);
  std::vector<Meal> meals;
  for (const GroupedMeal& grouped : groups.meals) {
    Meal meal{grouped.t0, {}, {}, {}};
    for (size_t index : grouped.records) {
      meal.records.push_back(food[index]);
      meal.small.push_back(isSmallBite(bites[index], settings.minCarbs));
    }
    meals.push_back(std::move(meal));
  }
  std::vector<const MealRecord*> small_left;
  for (size_t index : groups.small) small_left.push_back(food[index]);

  // Comes after the readings are sorted and the meals built, because it searches both, and before
  // rendering, which copies each meal's predictions.
  assignPredictions(meals, input.predictions, readings, settings);

  const Context ctx{settings, *curve_type, nutrients, readings, factor_records, longest_span, sleepless, small_left};
  Json meal_list = Json::array();
  for (size_t index = 0; index < meals.size(); ++index) meal_list.push_back(mealJson(ctx, meals, index));
  return {{"settings", settings.json},
          {"nutrients", std::move(nutrients)},
          {"curveName", textOf(*curve_type, "name")},
          {"meals", std::move(meal_list)}};
}

}  // namespace velun
