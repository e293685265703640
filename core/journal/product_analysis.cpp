/*
 * Gathers the meals that contain one product and works out how the readings after them behaved.
 * analyzeProduct picks the main time point, has episodeOf flatten each matching meal into an
 * episode, and then hands the episode list to figures, differences and predictionsAbout. Episodes
 * without a non-background factor are "clean" and form the base that factors are compared with.
 * The sets passed around are vectors of pointers into the one episode vector, so it has to be
 * complete before they are built. Missing readings travel as nulls, and results that cannot be
 * worked out come back as null.
 */
#include "core/journal/product_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "core/common/text.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/meal_analysis.hpp"

namespace velun {
namespace {

// A value that is not an array contains no part, so an item without an "assumed" list counts as
// having nothing assumed.
bool hasPart(const Json& parts, const char* part) {
  if (!parts.is_array()) return false;
  return std::any_of(parts.begin(), parts.end(), [&](const Json& entry) { return entry == part; });
}

Json numberOrNull(const Json& value) { return value.is_number() ? value : Json(); }

// The figures of a set of episodes: the rise at each point, the peak, per 10 g, the start and the carbs.
Json figures(const std::vector<const Json*>& episodes, const std::vector<std::string>& keys) {
  Json points = Json::object();
  for (const std::string& key : keys) {
    Json deltas = Json::array();
    // The key must exist in the deltas of every episode; episodeOf sees to that by writing an
    // entry, null if need be, for each key of the same list.
    for (const Json* episode : episodes) deltas.push_back((*episode)["deltas"][key]);
    points[key] = numberStats(deltas);
  }
  auto stats = [&](const char* field) {
    Json values = Json::array();
    for (const Json* episode : episodes) values.push_back((*episode)[field]);
    return numberStats(values);
  };
  return {{"n", episodes.size()},
          {"points", std::move(points)},
          {"peak", stats("peak")},
          {"per10", stats("per10")},
          {"start", stats("start")},
          {"carbs", stats("carbs")}};
}

// An empty key reads the field itself, a given one goes a level deeper, as for "deltas". The
// result is the whole statistics object, because differences reads its "n" as well as its mean.
Json meanOf(const std::vector<const Json*>& episodes, const char* field, const std::string& key = {}) {
  Json values = Json::array();
  for (const Json* episode : episodes) values.push_back(key.empty() ? (*episode)[field] : (*episode)[field][key]);
  return numberStats(values);
}

// Positive when the episodes with the factor are higher. A side without a mean gives null, so that
// a lack of data does not look like a difference of zero.
Json differenceOf(const Json& with, const Json& reference) {
  if (!with.contains("mean") || !reference.contains("mean")) return nullptr;
  return round1(with["mean"].get<double>() - reference["mean"].get<double>());
}

Json meanOrNull(const Json& stats) { return stats.contains("mean") ? stats["mean"] : Json(); }

// Builds one row per factor code, comparing the episodes that have it with a reference set. Codes
// come in the order they first appear. Background factors get no row, since episodeOf keeps them
// out of "factors".
Json differences(const std::vector<Json>& episodes, const std::vector<const Json*>& clean, const Json& base,
                 const std::string& main, const Json& factor_labels) {
  std::vector<std::string> codes;
  for (const Json& episode : episodes) {
    for (const Json& code : episode["factors"]) {
      if (std::find(codes.begin(), codes.end(), code.get<std::string>()) == codes.end()) codes.push_back(code);
    }
  }
  // Looking up main in the base works because it is chosen from the same keys that figures filled
  // in.
  const bool base_has_main = !main.empty() && base["points"][main]["n"].get<long>() > 0;
  Json list = Json::array();
  for (const std::string& code : codes) {
    std::vector<const Json*> with, without;
    for (const Json& episode : episodes) {
      const Json& factors = episode["factors"];
      (std::find(factors.begin(), factors.end(), code) != factors.end() ? with : without).push_back(&episode);
    }
    // Clean episodes are the reference if at least one has a figure at the main point. Otherwise
    // it is the episodes without this factor, which may carry other factors; refName tells the
    // reader which was used.
    const std::vector<const Json*>& reference = base_has_main ? clean : without;
    // Without a main point a stub with no "mean" stands in, so n is 0 and the mean and the
    // difference come out as null.
    const Json main_with = main.empty() ? Json{{"n", 0}} : meanOf(with, "deltas", main);
    const Json main_ref = main.empty() ? Json{{"n", 0}} : meanOf(reference, "deltas", main);
    const Json per10_with = meanOf(with, "per10"), per10_ref = meanOf(reference, "per10");
    const Json carbs_with = meanOf(with, "carbs"), carbs_ref = meanOf(reference, "carbs");
    // Mean carbs of 45 against 30 differ by 15 and set the flag; a difference of exactly 10 does
    // not. The flag adds a note to the row and leaves its figures unchanged.
    const bool mixed = carbs_with.contains("mean") && carbs_ref.contains("mean") &&
                       std::abs(carbs_with["mean"].get<double>() - carbs_ref["mean"].get<double>()) > 10;
    list.push_back({{"code", code},
                    {"label", factor_labels.contains(code) ? factor_labels[code] : Json(code)},
                    {"episodes", with.size()},
                    {"n", main_with["n"]},
                    {"mean", meanOrNull(main_with)},
                    {"refName", base_has_main ? "база" : "без фактора"},
                    {"refN", main_ref["n"]},
                    {"refMean", meanOrNull(main_ref)},
                    {"diff", differenceOf(main_with, main_ref)},
                    {"per10", meanOrNull(per10_with)},
                    {"per10Ref", meanOrNull(per10_ref)},
                    {"per10Diff", differenceOf(per10_with, per10_ref)},
                    {"carbs", meanOrNull(carbs_with)},
                    {"carbsRef", meanOrNull(carbs_ref)},
                    {"start", meanOrNull(meanOf(with, "start"))},
                    {"startRef", meanOrNull(meanOf(reference, "start"))},
                    {"mixed", mixed},
                    {"note", mixed ? Json("доза разная — разница смешана с количеством углеводов") : Json()}});
  }
  return list;
}

std::string normalizedText(const Json& value) { return value.is_string() ? normalizeText(value.get<std::string>()) : std::string(); }

// about_events comes as stored JSON text from the database and as a list from hand-built rows.
bool aboutRecords(const Json& prediction, const std::set<std::string>& record_ids) {
  Json about = memberOf(prediction, "about_events");
  // Parsing with exceptions turned off gives a discarded value for broken text, which fails the
  // array test below and counts as no match.
  if (about.is_string()) about = Json::parse(about.get<std::string>(), nullptr, false);
  if (!about.is_array()) return false;
  return std::any_of(about.begin(), about.end(),
                     [&](const Json& id) { return id.is_string() && record_ids.count(id.get<std::string>()) > 0; });
}

bool namesProduct(const Json& prediction, const std::vector<std::string>& words) {
  if (words.empty()) return false;
  // The space between the two fields keeps a stem from matching across their border.
  const std::string text = normalizedText(memberOf(prediction, "criteria")) + " " + normalizedText(memberOf(prediction, "assumptions"));
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) { return text.find(word) != std::string::npos; });
}

// Splits the predictions of the episodes into those about the product and those about the whole
// meal, and counts closed and hits for the first group alone. The record ids of all episodes are
// collected before the split, so a prediction that points to a record in another episode still
// counts as being about the product. get<std::string> throws on a recordId that is not a string,
// so each matched item needs a text id.
Json predictionsAbout(const std::vector<Json>& episodes, const std::vector<std::string>& words) {
  std::set<std::string> record_ids;
  for (const Json& episode : episodes) record_ids.insert(episode["recordId"].get<std::string>());
  Json about = Json::array(), whole_meal = Json::array();
  long closed = 0, hits = 0;
  for (const Json& episode : episodes) {
    for (const Json& prediction : episode["predictions"]) {
      Json entry = prediction;
      entry["episode"] = episode["no"];
      entry["episodeAt"] = episode["at"];
      if (!aboutRecords(prediction, record_ids) && !namesProduct(prediction, words)) {
        whole_meal.push_back(std::move(entry));
        continue;
      }
      const std::string result = textOf(prediction, "result");
      // Adds a bool as 0 or 1. A result other than "hit" or "miss" stays in the list but outside
      // both counts.
      closed += result == "hit" || result == "miss";
      hits += result == "hit";
      about.push_back(std::move(entry));
    }
  }
  return {{"about", std::move(about)}, {"closed", closed}, {"hits", hits}, {"wholeMeal", std::move(whole_meal)}};
}

// Flattens one meal, seen from one of its items, into the record the rest of the code works on.
// Carbs, start, deltas and peak belong to the whole meal, not to the product's share of it.
Json episodeOf(const Json& meal, const Json& item, size_t number, const std::vector<std::string>& keys,
               const std::string& main) {
  const Json& assumed = memberOf(item, "assumed");
  // "assumed" wins over a number: an amount that is present but marked as assumed is not counted
  // as given.
  const char* amount_status = hasPart(assumed, "amount") ? "assumed" : memberOf(item, "amount").is_number() ? "given" : "none";
  Json others = Json::array();
  for (const Json& other : memberOf(meal, "items")) {
    // Compares addresses, so item must be a reference into this very meal. A second portion of the
    // same product stays in the list under its name.
    if (&other != &item) others.push_back(memberOf(other, "name"));
  }
  const Json carbs = numberOrNull(memberOf(memberOf(meal, "sum"), "carbs"));
  Json deltas = Json::object(), minutes = Json::object();
  for (const std::string& key : keys) {
    const Json& point = memberOf(memberOf(meal, "points"), key.c_str());
    deltas[key] = numberOrNull(memberOf(point, "delta"));
    // A point taken after the next meal loses its minutes here, while its delta above is kept.
    minutes[key] = point.is_object() && memberOf(point, "afterNextMeal") != true ? memberOf(point, "min") : Json();
  }
  Json per10;
  // The test for carbs above zero guards the division. A rise of 2.4 after 48 g gives 2.4 / 48 *
  // 10 = 0.5 per 10 g.
  if (!main.empty() && deltas[main].is_number() && carbs.is_number() && carbs.get<double>() > 0) {
    per10 = round1(deltas[main].get<double>() / carbs.get<double>() * 10);
  }
  Json factors = Json::array(), background = Json::array();
  for (const Json& factor : memberOf(meal, "factors")) {
    Json& into = memberOf(factor, "background") == true ? background : factors;
    // A code that occurs twice in a meal is kept once, so it does not show up twice in the
    // episode.
    if (std::find(into.begin(), into.end(), factor["code"]) == into.end()) into.push_back(factor["code"]);
  }
  // factors is copied while its neighbours are moved, because "clean" reads it later in the same
  // list; a moved-from value would look empty and mark the episode clean. A meal with nothing but
  // background factors is clean.
  return {{"no", number},
          {"meal", memberOf(meal, "no")},
          {"at", memberOf(meal, "at")},
          {"recordId", memberOf(item, "id")},
          {"name", memberOf(item, "name")},
          {"amount", numberOrNull(memberOf(item, "amount"))},
          {"unit", memberOf(item, "unit")},
          {"amountStatus", amount_status},
          {"timeAssumed", hasPart(assumed, "at")},
          {"others", std::move(others)},
          {"carbs", carbs},
          {"start", numberOrNull(memberOf(memberOf(meal, "start"), "value"))},
          {"deltas", std::move(deltas)},
          {"minutes", std::move(minutes)},
          {"peak", numberOrNull(memberOf(memberOf(meal, "peak"), "delta"))},
          {"per10", per10},
          {"factors", factors},
          {"background", std::move(background)},
          {"clean", factors.empty()},
          {"predictions", memberOf(meal, "predictions").is_array() ? memberOf(meal, "predictions") : Json::array()}};
}

}  // namespace

// Cuts names into word stems for the substring search in namesProduct. Words under four characters
// are dropped; longer ones lose up to two letters but keep at least four. So "гречка" becomes
// "греч", which is also found in "гречки", while "хлеб" stays whole and "сыр" is left out.
std::vector<std::string> productWords(const std::vector<std::string>& names) {
  std::vector<std::string> words;
  auto keep = [&](std::u32string& word) {
    if (word.size() >= 4) {
      word.resize(std::max<size_t>(4, word.size() - 2));
      std::string text = fromCodePoints(word);
      if (std::find(words.begin(), words.end(), text) == words.end()) words.push_back(std::move(text));
    }
    // The word is taken by reference and cleared here, kept or not, so the caller can go on
    // collecting the next one.
    word.clear();
  };
  for (const std::string& name : names) {
    std::u32string word;
    for (char32_t c : toCodePoints(normalizeText(name))) {
      const bool letter = (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || (c >= 0x400 && c <= 0x4FF);
      if (letter) word.push_back(c);
      else keep(word);
    }
    // Flushes the last word, which has no separator after it.
    keep(word);
  }
  return words;
}

Json analyzeProduct(const Json& analysis, std::string_view item_id, const std::vector<std::string>& names) {
  const Json& settings = memberOf(analysis, "settings");
  const Json& windows = memberOf(settings, "windows");
  std::vector<std::string> keys;
  for (const Json& point : memberOf(windows, "points")) keys.push_back(textOf(point, "key"));
  std::string main;
  // The main point is p60 if it is configured, otherwise the second point, otherwise the single
  // one. Keys p30, p90 and p120 give p90. With no points main stays empty and the figures that
  // depend on it are null.
  if (std::find(keys.begin(), keys.end(), "p60") != keys.end()) main = "p60";
  else if (keys.size() >= 2) main = keys[1];
  else if (keys.size() == 1) main = keys[0];
  std::string main_label = main;
  // Changes just the label: "p60" is shown as "+60", while lookups go on using main.
  if (!main_label.empty() && main_label[0] == 'p') main_label[0] = '+';

  std::vector<Json> episodes;
  for (const Json& meal : memberOf(analysis, "meals")) {
    for (const Json& item : memberOf(meal, "items")) {
      if (textOf(item, "itemId") != item_id) continue;
      episodes.push_back(episodeOf(meal, item, episodes.size() + 1, keys, main));
      // One episode per meal, taken from the first matching item. A second one would list the same
      // predictions again and count the meal twice in the means.
      break;
    }
  }

  std::string name = episodes.empty() ? std::string() : textOf(episodes.front(), "name");
  if (name.empty() && !names.empty()) name = names.front();

  // Pointers into episodes are taken from here on, so nothing may be added to that vector below;
  // growing it would leave them dangling.
  std::vector<const Json*> all, clean;
  Json amount = {{"given", 0}, {"assumed", 0}, {"none", 0}, {"timeAssumed", 0}};
  for (const Json& episode : episodes) {
    all.push_back(&episode);
    if (episode["clean"].get<bool>()) clean.push_back(&episode);
    // given, assumed and none add up to the number of episodes. timeAssumed is counted apart from
    // them and may overlap with any of the three.
    amount[episode["amountStatus"].get<std::string>()] = amount[episode["amountStatus"].get<std::string>()].get<long>() + 1;
    if (episode["timeAssumed"].get<bool>()) amount["timeAssumed"] = amount["timeAssumed"].get<long>() + 1;
  }
  const Json base = figures(clean, keys);

  Json by_start;
  std::optional<double> split;
  if (memberOf(settings, "startSplit").is_number()) {
    split = memberOf(settings, "startSplit").get<double>();
  } else {
    // Without a configured split, the median of the clean starting values is used, which takes at
    // least two. Sorted starts 5.2, 5.8, 6.4 and 7.0 give (5.8 + 6.4) / 2 = 6.1.
    std::vector<double> starts;
    for (const Json* episode : clean) {
      if ((*episode)["start"].is_number()) starts.push_back((*episode)["start"].get<double>());
    }
    if (starts.size() >= 2) {
      std::sort(starts.begin(), starts.end());
      const size_t mid = starts.size() / 2;
      split = round1(starts.size() % 2 ? starts[mid] : (starts[mid - 1] + starts[mid]) / 2);
    }
  }
  if (split) {
    std::vector<const Json*> low, high;
    for (const Json* episode : clean) {
      const Json& start = (*episode)["start"];
      // A start equal to the split goes to the low group, and an episode without a start goes to
      // neither.
      if (start.is_number()) (start.get<double>() <= *split ? low : high).push_back(episode);
    }
    by_start = {{"split", *split}, {"low", figures(low, keys)}, {"high", figures(high, keys)}};
  }

  Json spread, warning;
  // One value has no spread, so below two both spread and warning stay null. With a maximum of 3.4
  // and a minimum of 1.2 the spread is 2.2, which is above the default limit of 1.5 and produces
  // the warning.
  if (!main.empty() && base["points"][main]["n"].get<long>() >= 2) {
    const Json& stats = base["points"][main];
    spread = round1(stats["max"].get<double>() - stats["min"].get<double>());
    const double spread_max = memberOf(settings, "spreadMax").is_number() ? memberOf(settings, "spreadMax").get<double>() : 1.5;
    if (spread.get<double>() > spread_max) {
      warning = "разброс к " + main_label + " — " + formatNumber(spread.get<double>(), 1) + " при n=" +
                std::to_string(stats["n"].get<long>()) +
                ": среднее не описывает ни одного эпизода, смотри по стартовому уровню";
    }
  }

  // The recorded name and the given names may repeat each other; productWords keeps each stem
  // once.
  std::vector<std::string> word_sources{name};
  word_sources.insert(word_sources.end(), names.begin(), names.end());
  Json predictions = predictionsAbout(episodes, productWords(word_sources));
  Json diffs = differences(episodes, clean, base, main, memberOf(settings, "factors"));

  // "base" covers the clean episodes and "all" the whole set, so the two differ as soon as one
  // episode carries a non-background factor. Settings of the wrong type are replaced with an empty
  // list or object, while windows and spreadMax are passed on as they are.
  return {{"name", name},
          {"itemId", item_id},
          {"mainKey", main.empty() ? Json() : Json(main)},
          {"mainLabel", main.empty() ? Json() : Json(main_label)},
          {"settings",
           {{"windows", windows},
            {"background", memberOf(settings, "background").is_array() ? memberOf(settings, "background") : Json::array()},
            {"factors", memberOf(settings, "factors").is_object() ? memberOf(settings, "factors") : Json::object()},
            {"factorOrder", memberOf(settings, "factorOrder").is_array() ? memberOf(settings, "factorOrder") : Json::array()},
            {"spreadMax", memberOf(settings, "spreadMax")}}},
          {"n", episodes.size()},
          {"nClean", clean.size()},
          {"amount", std::move(amount)},
          {"base", base},
          {"byStart", std::move(by_start)},
          {"spread", std::move(spread)},
          {"spreadWarning", std::move(warning)},
          {"all", figures(all, keys)},
          {"differences", std::move(diffs)},
          {"episodes", Json(episodes)},
          {"predictions", std::move(predictions)}};
}

}  // namespace velun
