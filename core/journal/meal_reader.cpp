/*
 * Loads what the meal analysis needs for a period and later cuts its result back to that period.
 * `readMealInput` widens the bounds by 24 hours each way, so meals near an edge still have their
 * surroundings; `mealsInPeriod` then drops the meals of those margins and renumbers the rest. The
 * text overload only parses its bounds and delegates.
 */
#include "core/journal/meal_reader.hpp"

#include <algorithm>
#include <chrono>

#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/time.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/meal_settings.hpp"
#include "core/journal/predictions.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

constexpr const char* kColumns =
    "e.id, e.at, e.at_from, t.code, t.name, e.item_id, i.name, e.amount, e.amount_unit, e.value, e.assumed, e.quote, e.data";
// Rows are read by position, so these names must stay in the order of `kColumns`; a new column
// goes into both at the same place.
enum Column { kId, kAt, kAtFrom, kCode, kTypeName, kItemId, kItemName, kAmount, kUnit, kValue, kAssumed, kQuote, kData };

// Empty text or JSON other than an array gives an empty list, and elements that are not strings
// are skipped.
std::vector<std::string> assumedParts(std::string_view text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  const Json list = parseJson(text);
  if (!list.is_array()) return parts;
  for (const Json& part : list) {
    if (part.is_string()) parts.push_back(part.get<std::string>());
  }
  return parts;
}

TimePoint parsedBound(std::string_view text) {
  auto at = parseIsoTime(text);
  if (!at) throw UserError("период: не понял время «" + std::string(text) + "»");
  return *at;
}

}  // namespace

MealInput readMealInput(const Repository& repo, TimePoint from, TimePoint to, const OrderedJson& settings, bool with_test) {
  // Taken from the merged settings, so the default curve code applies when none is given.
  const std::string curve = mealSettings(settings).curve;
  const std::string wide_from = localIsoTime(from - std::chrono::hours(24));
  const std::string wide_to = localIsoTime(to + std::chrono::hours(24));
  MealInput input;
  input.settings = settings;
  // Room for a reading every 5 minutes and what goes with them, so the records are not moved while
  // they come; a long period starts smaller and grows as usual.
  const auto days = std::chrono::duration_cast<std::chrono::hours>(to - from).count() / 24 + 2;
  // Seven days give 9 × 320 = 2880 slots; readings every 5 minutes take 288 a day, the rest is for
  // other records. The clamp also keeps a reversed period from turning into a huge unsigned size.
  input.events.reserve(static_cast<size_t>(std::clamp<long long>(days, 1, 400) * 320));
  // Types, records and predictions are read inside one snapshot, so they describe the same state
  // of the database.
  repo.db().readSnapshot([&] {
    input.types = *sharedTypes(repo);
    eachEvent(repo, kColumns, wide_from, wide_to, with_test, [&](const ColumnReader& row) {
      auto at = parseIsoTime(row.text(kAt));
      // Checked before a record is added, so a row with an unreadable time leaves no half-filled
      // entry.
      if (!at) return;
      MealRecord& record = input.events.emplace_back();
      record.id = row.text(kId);
      record.at = *at;
      record.typeCode = row.text(kCode);
      record.value = row.number(kValue);
      record.assumed = assumedParts(row.text(kAssumed));
      // A reading is its time and number: the bulk of a period, so nothing else of it is read.
      if (record.typeCode == curve) return;
      if (!row.isNull(kAtFrom)) record.atFrom = parseIsoTime(row.text(kAtFrom));
      record.typeName = row.text(kTypeName);
      record.itemId = row.text(kItemId);
      record.itemName = row.text(kItemName);
      record.amount = row.number(kAmount);
      record.unit = row.text(kUnit);
      record.quote = row.text(kQuote);
      record.data = parseJsonOr(row.text(kData), Json::object());
    });
    PredictionFilter filter;
    filter.limit = -1;
    filter.withTest = with_test;
    // Predictions use the same widened window and test flag as the records.
    filter.madeFrom = wide_from;
    filter.madeTo = wide_to;
    input.predictions = listPredictions(repo, filter);
  });
  return input;
}

MealInput readMealInput(const Repository& repo, std::string_view from, std::string_view to, const OrderedJson& settings,
                        bool with_test) {
  return readMealInput(repo, parsedBound(from), parsedBound(to), settings, with_test);
}

Json mealsInPeriod(Json analysis, TimePoint from, TimePoint to) {
  // An analysis without a list of meals is returned unchanged.
  if (!analysis.contains("meals") || !analysis["meals"].is_array()) return analysis;
  const auto from_ms = std::chrono::duration_cast<std::chrono::milliseconds>(from.time_since_epoch()).count();
  const auto to_ms = std::chrono::duration_cast<std::chrono::milliseconds>(to.time_since_epoch()).count();
  Json kept = Json::array();
  for (Json& meal : analysis["meals"]) {
    const long long t0 = meal.value("t0", 0LL);
    // The end is exclusive: a meal starting exactly at `to` falls into the next period, so
    // adjoining periods do not count it twice.
    if (t0 < from_ms || t0 >= to_ms) continue;
    // Numbers follow the kept meals: with two kept already, this one becomes 3 and its points
    // taken after the next meal refer to 4.
    const long long number = static_cast<long long>(kept.size()) + 1;
    meal["no"] = number;
    for (auto& [key, point] : meal["points"].items()) {
      if (point.is_object() && point.value("afterNextMeal", false)) point["nextNo"] = number + 1;
    }
    kept.push_back(std::move(meal));
  }
  analysis["meals"] = std::move(kept);
  return analysis;
}

}  // namespace velun
