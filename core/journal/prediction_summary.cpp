/*
 * Turns prediction rows into the display text of a single prediction and into a JSON summary of
 * hit rates. summarizePredictions filters the rows by made_at, puts a decorated copy of each
 * remaining one in the output list, and passes the hits and misses to figures, directly or through
 * groupedBy for one group per model or hypothesis title. Open, expired and void rows stay in the
 * list but never enter a hit rate. The code works only on the rows it is given and reads no
 * database.
 */
#include "core/journal/prediction_summary.hpp"

#include <cmath>
#include <map>
#include <regex>

#include "core/common/text.hpp"
#include "core/common/time.hpp"

namespace velun {
namespace {

double round1(double value) { return std::round(value * 10) / 10; }

std::string text(const Json& row, const char* key) {
  return row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
}

// A missing key, a null and a non-number all give nullopt, so callers handle an absent bound in
// one way.
std::optional<double> number(const Json& row, const char* key) {
  return row.contains(key) && row[key].is_number() ? std::optional<double>(row[key].get<double>()) : std::nullopt;
}

std::string corridor(const Json& prediction) {
  return formatNumber(number(prediction, "low"), 1) + "–" + formatNumber(number(prediction, "high"), 1);
}

// A corridor lacking either bound has no width. Rounding happens before the narrow test in
// figures: 6.04–7.58 is 1.54 wide, becomes 1.5 and counts as narrow at a limit of 1.5.
std::optional<double> width(const Json& prediction) {
  auto low = number(prediction, "low"), high = number(prediction, "high");
  if (!low || !high) return std::nullopt;
  return round1(*high - *low);
}

// n, hits, mean width, narrow {n, hits}.
Json figures(const std::vector<Json>& group, double narrow_width) {
  // widths_n is kept apart from the group size because predictions without a width still count in
  // n and hits, but must not pull the mean down.
  long hits = 0, narrow_n = 0, narrow_hits = 0, widths_n = 0;
  double widths = 0;
  for (const Json& prediction : group) {
    const bool hit = text(prediction, "result") == "hit";
    hits += hit;
    if (auto w = width(prediction)) {
      widths += *w;
      ++widths_n;
      if (*w <= narrow_width) {
        ++narrow_n;
        narrow_hits += hit;
      }
    }
  }
  // With no measurable width in the group the mean is null rather than zero, which also avoids
  // dividing by zero.
  return {{"n", group.size()},
          {"hits", hits},
          {"width", widths_n ? Json(round1(widths / static_cast<double>(widths_n))) : Json()},
          {"narrow", {{"n", narrow_n}, {"hits", narrow_hits}}}};
}

Json groupedBy(const std::vector<Json>& predictions, const char* key, double narrow_width) {
  std::map<std::string, std::vector<Json>> groups;
  for (const Json& prediction : predictions) {
    std::string name = text(prediction, key);
    // Rows without a name share the "—" group, so the n values of all groups add up to the number
    // of predictions passed in.
    groups[name.empty() ? "—" : name].push_back(prediction);
  }
  Json result = Json::object();
  for (const auto& [name, group] : groups) result[name] = figures(group, narrow_width);
  return result;
}

}  // namespace

bool hasCriteria(const Json& criteria) {
  if (!criteria.is_string()) return false;
  std::string rest = criteria.get<std::string>();
  // "коридор 6–8: попадание или промах." and "критериев (ветвления) в дневнике нет" are boilerplate.
  static const std::regex corridor_phrase(R"(коридор[^:.]*:\s*попадание или промах\.?)", std::regex::icase);
  // This pattern runs to the end of its line, so whatever follows "нет" there is dropped too,
  // while text on the next line still counts as criteria.
  static const std::regex no_criteria(R"(критери\S*(\s+ветвления)?(\s+в дневнике)?\s+нет[^\n]*)", std::regex::icase);
  // The text is lowered first because std::regex matches char by char and icase cannot fold
  // multi-byte Cyrillic letters. "Коридор 6–8: попадание или промах." is reduced to nothing and
  // gives false.
  rest = std::regex_replace(toLowerText(rest), corridor_phrase, "");
  rest = std::regex_replace(rest, no_criteria, "");
  return !trim(rest).empty();
}

std::string predictionCell(const Json& prediction) {
  const std::string range = corridor(prediction);
  const std::string result = text(prediction, "result");
  if (result == "expired") return range + " не проверен (замер позже срока)";
  if (result == "void") {
    const std::string note = text(prediction, "closed_note");
    return range + " снят: " + (note.empty() ? "условие изменилось" : note);
  }
  if (result == "hit" || result == "miss") {
    std::string cell = range + " → " + formatNumber(number(prediction, "outcome_value"), 1);
    if (result == "hit") return cell + " ✓";
    // miss_by is signed: 0.4 above the corridor needs the plus added here, while a negative value
    // gets no extra sign.
    const double miss = number(prediction, "miss_by").value_or(0);
    return cell + " ✗ " + (miss > 0 ? "+" : "") + formatNumber(miss, 1);
  }
  // A row with no result, or with one not handled above, is shown as waiting.
  return range + " ждёт";
}

Json summarizePredictions(const Rows& predictions, const SummaryWindow& window) {
  auto from = window.from ? parseIsoTime(*window.from) : std::nullopt;
  auto to = window.to ? parseIsoTime(*window.to) : std::nullopt;
  std::vector<Json> made, closed, with_criteria, without_criteria;
  long expired = 0, voided = 0, hits = 0;
  Json list = Json::array();
  for (const Json& prediction : predictions) {
    auto made_at = parseIsoTime(text(prediction, "made_at"));
    // The window is half-open, so a prediction made exactly at `to` belongs to the next one. A row
    // whose made_at cannot be parsed is dropped once either bound is set, but kept when there is
    // none.
    if ((from && (!made_at || *made_at < *from)) || (to && (!made_at || *made_at >= *to))) continue;
    made.push_back(prediction);
    const std::string result = text(prediction, "result");
    const bool criteria = hasCriteria(prediction.value("criteria", Json()));
    Json entry = prediction;
    entry["width"] = width(prediction) ? Json(*width(prediction)) : Json();
    entry["has_criteria"] = criteria;
    list.push_back(entry);
    expired += result == "expired";
    voided += result == "void";
    // Only hits and misses pass this point, so closed equals the two criteria groups together and
    // is the denominator for hits.
    if (result != "hit" && result != "miss") continue;
    closed.push_back(prediction);
    hits += result == "hit";
    (criteria ? with_criteria : without_criteria).push_back(prediction);
  }
  const double narrow = window.narrowWidth;
  Json with = figures(with_criteria, narrow);
  with["by_model"] = groupedBy(with_criteria, "model", narrow);
  with["by_hypothesis"] = groupedBy(with_criteria, "hypothesis_title", narrow);
  Json without = figures(without_criteria, narrow);
  without["by_model"] = groupedBy(without_criteria, "model", narrow);
  return {{"total", made.size()},
          {"closed", closed.size()},
          {"hits", hits},
          {"narrowWidth", narrow},
          {"expired", expired},
          {"voided", voided},
          {"with_criteria", with},
          {"without_criteria", without},
          {"by_hypothesis", groupedBy(closed, "hypothesis_title", narrow)},
          {"by_model", groupedBy(closed, "model", narrow)},
          {"predictions", list}};
}

}  // namespace velun
