/*
 * Reshapes a meal or product analysis into the smaller JSON a comment is written from. The two
 * public functions walk the analysis's lists and hand each element to a helper that copies chosen
 * members under new names; members not named in a helper do not get through. Numbers are passed on
 * as computed, apart from the width of a prediction and the count of whole-meal predictions, which
 * are worked out here. The key names are what the reader of the payload sees, so renaming one
 * changes the data's meaning for it.
 */
#include "core/assistant/report_payload.hpp"

#include <cmath>

#include "core/common/text.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

// Sixteen characters reach the minutes: "2025-03-05T09:30:00" becomes "2025-03-05T09:30". Anything
// but a string becomes null.
Json minuteTime(const Json& value) { return value.is_string() ? Json(utf8Prefix(value.get<std::string>(), 16)) : Json(); }

// The stored `outcome_value` goes out as `value`, next to the `low` and `high` it is compared
// with; productPayload uses the same name in its own list.
Json predictionPayload(const Json& prediction) {
  return {{"low", memberOf(prediction, "low")},
          {"high", memberOf(prediction, "high")},
          {"center", memberOf(prediction, "center")},
          {"criteria", memberOf(prediction, "criteria")},
          {"result", memberOf(prediction, "result")},
          {"value", memberOf(prediction, "outcome_value")},
          {"miss_by", memberOf(prediction, "miss_by")},
          {"model", memberOf(prediction, "model")}};
}

Json pointPayload(const Json& point) {
  // A point that is not an object becomes null, and mealPayload still stores it under its key, so
  // the gap stays visible instead of the point vanishing.
  if (!point.is_object()) return nullptr;
  // Comparing with `true` makes the flag a plain boolean: null or any other non-boolean value
  // gives false. The other payloads treat their flags the same way.
  return {{"value", memberOf(point, "value")},
          {"min", memberOf(point, "min")},
          {"delta", memberOf(point, "delta")},
          {"significant", memberOf(point, "significant")},
          {"after_next_meal", memberOf(point, "afterNextMeal") == true}};
}

// Gathers the nested lists first and moves them into the result at the end. Lists start as
// Json::array(), so a meal without factors or predictions has [] there and not null.
Json mealPayload(const Json& meal) {
  Json items = Json::array();
  for (const Json& item : memberOf(meal, "items")) {
    // `assumed` is forced to an array, so the reader can treat it as a list for each item.
    items.push_back({{"name", memberOf(item, "name")},
                     {"amount", memberOf(item, "amount")},
                     {"unit", memberOf(item, "unit")},
                     {"assumed", memberOf(item, "assumed").is_array() ? memberOf(item, "assumed") : Json::array()}});
  }
  const Json& start = memberOf(meal, "start");
  Json points = Json::object();
  if (memberOf(meal, "points").is_object()) {
    // Keeps the analysis's own point keys, so the set of points follows its settings and is not
    // fixed here.
    for (const auto& [key, point] : meal["points"].items()) points[key] = pointPayload(point);
  }
  const Json& peak = memberOf(meal, "peak");
  Json factors = Json::array();
  for (const Json& factor : memberOf(meal, "factors")) {
    // The factor's `label` goes out as `what`, and `background` is kept as a flag on the factor,
    // so background factors stay in the list and can be told apart.
    Json entry = {{"what", memberOf(factor, "label")},
                  {"background", memberOf(factor, "background") == true},
                  {"item", memberOf(factor, "item")},
                  {"value", memberOf(factor, "value")},
                  {"min", memberOf(factor, "min")}};
    // A smoking span covers the window as a whole; the model needs its ends to say so.
    if (const Json& span = memberOf(factor, "span"); span.is_object()) entry["span"] = span;
    factors.push_back(std::move(entry));
  }
  Json predictions = Json::array();
  for (const Json& prediction : memberOf(meal, "predictions")) predictions.push_back(predictionPayload(prediction));
  // `start` and `peak` are objects or null as a whole, never objects full of nulls. The start's
  // `min` is renamed `min_before` to set it apart from the `min` of points and peak, and the
  // peak's `cut` becomes `cut_by_next_meal` so that the flag explains itself.
  return {{"no", memberOf(meal, "no")},
          {"time", minuteTime(memberOf(meal, "at"))},
          {"items", std::move(items)},
          {"sum", memberOf(meal, "sum")},
          {"start", start.is_object() ? Json{{"value", memberOf(start, "value")}, {"min_before", memberOf(start, "min")}}
                                      : Json()},
          {"points", std::move(points)},
          {"peak", peak.is_object() ? Json{{"value", memberOf(peak, "value")},
                                           {"min", memberOf(peak, "min")},
                                           {"delta", memberOf(peak, "delta")},
                                           {"cut_by_next_meal", memberOf(peak, "cut") == true}}
                                    : Json()},
          {"clean", memberOf(meal, "clean") == true},
          {"factors", std::move(factors)},
          {"predictions", std::move(predictions)}};
}

// Pairs the two sides of a comparison by suffix: the group with the factor gets `_with` and the
// reference group `_ref`, as in `carbs` and `carbsRef` becoming `carbs_with` and `carbs_ref`. The
// bare `n` and `mean` belong to the group with the factor.
Json differencePayload(const Json& diff) {
  return {{"factor", memberOf(diff, "label")},
          {"code", memberOf(diff, "code")},
          {"episodes", memberOf(diff, "episodes")},
          {"n", memberOf(diff, "n")},
          {"mean", memberOf(diff, "mean")},
          {"reference", memberOf(diff, "refName")},
          {"ref_n", memberOf(diff, "refN")},
          {"ref_mean", memberOf(diff, "refMean")},
          {"diff", memberOf(diff, "diff")},
          {"per10_with", memberOf(diff, "per10")},
          {"per10_ref", memberOf(diff, "per10Ref")},
          {"per10_diff", memberOf(diff, "per10Diff")},
          {"carbs_with", memberOf(diff, "carbs")},
          {"carbs_ref", memberOf(diff, "carbsRef")},
          {"start_with", memberOf(diff, "start")},
          {"start_ref", memberOf(diff, "startRef")},
          {"mixed", memberOf(diff, "mixed") == true},
          {"note", memberOf(diff, "note")}};
}

// `no` numbers the episode within the payload; the time is cut to minutes, and the measured lists
// are passed on whole, with the inner shape the analysis gave them.
Json episodePayload(const Json& episode) {
  return {{"no", memberOf(episode, "no")},
          {"at", minuteTime(memberOf(episode, "at"))},
          {"amount", memberOf(episode, "amount")},
          {"unit", memberOf(episode, "unit")},
          {"amount_status", memberOf(episode, "amountStatus")},
          {"time_assumed", memberOf(episode, "timeAssumed") == true},
          {"others", memberOf(episode, "others")},
          {"carbs", memberOf(episode, "carbs")},
          {"start", memberOf(episode, "start")},
          {"deltas", memberOf(episode, "deltas")},
          {"minutes", memberOf(episode, "minutes")},
          {"peak", memberOf(episode, "peak")},
          {"factors", memberOf(episode, "factors")},
          {"background", memberOf(episode, "background")}};
}

}  // namespace

Json mealsPayload(const Json& analysis) {
  const Json& settings = memberOf(analysis, "settings");
  // The meal payload carries just the labels of the windows' points, while productPayload passes
  // its `windows` setting on unchanged.
  Json labels = Json::array();
  for (const Json& point : memberOf(memberOf(settings, "windows"), "points")) labels.push_back(memberOf(point, "label"));
  Json meals = Json::array();
  for (const Json& meal : memberOf(analysis, "meals")) meals.push_back(mealPayload(meal));
  Json payload = {{"block", "meals"},
                  {"settings",
                   {{"background", memberOf(settings, "background").is_array() ? settings["background"] : Json::array()},
                    {"windows", std::move(labels)}}},
                  {"meals", std::move(meals)}};
  // The key appears when the analysis holds an error text and is absent otherwise, so its presence
  // alone signals a failure.
  if (const Json& error = memberOf(analysis, "error"); error.is_string()) payload["error"] = error;
  return payload;
}

// Splits the predictions in two: those about the product are listed in full with their hits and
// closed counts, while those on the whole meal are reduced to a number, so they are not read as
// evidence about the product.
Json productPayload(const Json& product) {
  const Json& settings = memberOf(product, "settings");
  const Json& predictions = memberOf(product, "predictions");
  Json about = Json::array();
  for (const Json& prediction : memberOf(predictions, "about")) {
    const Json& low = memberOf(prediction, "low");
    const Json& high = memberOf(prediction, "high");
    // The width is computed here so that the reader need not subtract. Rounding to one decimal
    // removes floating-point tails: 6.1 to 8.4 gives 2.3. If either bound is not a number, the
    // width is null.
    about.push_back({{"episode", memberOf(prediction, "episode")},
                     {"low", low},
                     {"high", high},
                     {"width", low.is_number() && high.is_number()
                                   ? Json(std::round((high.get<double>() - low.get<double>()) * 10) / 10)
                                   : Json()},
                     {"result", memberOf(prediction, "result")},
                     {"value", memberOf(prediction, "outcome_value")},
                     {"miss_by", memberOf(prediction, "miss_by")},
                     {"criteria", memberOf(prediction, "criteria")},
                     {"model", memberOf(prediction, "model")}});
  }
  Json differences = Json::array();
  for (const Json& diff : memberOf(product, "differences")) differences.push_back(differencePayload(diff));
  Json episodes = Json::array();
  for (const Json& episode : memberOf(product, "episodes")) episodes.push_back(episodePayload(episode));
  const Json& whole_meal = memberOf(predictions, "wholeMeal");
  return {{"block", "product"},
          {"windows", memberOf(settings, "windows")},
          {"name", memberOf(product, "name")},
          {"n", memberOf(product, "n")},
          {"n_clean", memberOf(product, "nClean")},
          {"amount", memberOf(product, "amount")},
          {"background", memberOf(settings, "background")},
          {"base", memberOf(product, "base")},
          {"by_start", memberOf(product, "byStart")},
          {"spread_warning", memberOf(product, "spreadWarning")},
          {"observed_differences", std::move(differences)},
          {"all", memberOf(product, "all")},
          {"predictions_about_product",
           {{"hits", memberOf(predictions, "hits")}, {"closed", memberOf(predictions, "closed")}, {"list", std::move(about)}}},
          {"predictions_on_whole_meal", whole_meal.is_array() ? whole_meal.size() : 0},
          {"episodes", std::move(episodes)}};
}

}  // namespace velun
