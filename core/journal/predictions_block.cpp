/*
 * Turns a prediction summary, held as JSON, into two outputs: an HTML block for a report and a
 * snake_case payload. Counts go through count() on both paths, so a figure that is not a number
 * reads as zero in either. The HTML path appends to one growing string, heading first, then the
 * group tables, then the full list, so the order of the calls is the order on the page. The
 * payload path copies figures under new key names. Apart from the percentage in a hit cell, the
 * numbers come ready-made from the summary, and no state is kept between calls.
 */
#include "core/journal/predictions_block.hpp"

#include <cmath>

#include "core/common/html.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/meal_html.hpp"
#include "core/journal/prediction_summary.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

// Null or another type reads as 0, so callers can print a figure or test it for emptiness without
// checking its type first.
long long count(const Json& value) { return value.is_number() ? value.get<long long>() : 0; }

// With hits 7 and n 9 the share is 700 / 9 = 77.8, rounded to 78, and the text is "7 из 9 · 78 %".
std::string hitsOf(const Json& figures) {
  const long long n = count(memberOf(figures, "n"));
  // The early return also keeps a zero n out of the division below.
  if (n == 0) return "—";
  const long long hits = count(memberOf(figures, "hits"));
  return std::to_string(hits) + " из " + std::to_string(n) + " · " +
         formatNumber(std::round(static_cast<double>(hits) * 100 / static_cast<double>(n)), 0) + " %";
}

// The narrow argument goes into a column title and nowhere else: narrow hits are read from the
// "narrow" object of the group, so another threshold changes the label and not the counts.
void appendGroupTable(std::string& out, const Json& groups, const std::string& first_column, double narrow) {
  // An absent set of groups and an empty one look the same on the page: a short paragraph instead
  // of a table without rows.
  if (!groups.is_object() || groups.empty()) {
    out += "<p class=\"m\">Нет.</p>\n";
    return;
  }
  // The same text is the column heading and the label of the cells below it; building it once
  // keeps the two equal.
  const std::string narrow_column = "Узкие (≤ " + formatNumber(narrow, 1) + ") попали";
  openCardTable(out, {first_column, "Попали", "Ширина, ср.", narrow_column});
  for (const auto& [name, figures] : groups.items()) {
    out += "<tr>";
    openCell(out, first_column);
    appendEscapedHtml(out, name);
    out += "</td>";
    openCell(out, "Попали", true);
    appendEscapedHtml(out, hitsOf(figures));
    out += "</td>";
    openCell(out, "Ширина, ср.", true);
    out += mealNumber(memberOf(figures, "width"));
    out += "</td>";
    openCell(out, narrow_column, true);
    appendEscapedHtml(out, hitsOf(memberOf(figures, "narrow")));
    out += "</td></tr>\n";
  }
  closeCardTable(out);
}

// "05.03 12:40" of a stored local time; the text as it is when it does not read.
std::string madeAt(const Json& prediction) {
  const std::string text = textOf(prediction, "made_at");
  const auto at = parseIsoTime(text);
  return at ? dayMonth(*at) + " " + clockTime(*at) : text;
}

// The titles given to openCardTable come back in the openCell calls in the same order, so renaming
// or moving a column means changing both places.
void appendAllTable(std::string& out, const Json& list) {
  openCardTable(out, {"Когда", "Прогноз", "Ширина", "Критерии", "Версия"});
  for (const Json& prediction : list) {
    out += "<tr>";
    openCell(out, "Когда", true);
    appendEscapedHtml(out, madeAt(prediction));
    out += "</td>";
    openCell(out, "Прогноз", true);
    appendEscapedHtml(out, predictionCell(prediction));
    out += "</td>";
    openCell(out, "Ширина", true);
    out += mealNumber(memberOf(prediction, "width"));
    out += "</td>";
    openCell(out, "Критерии");
    // Comparison with true accepts just the JSON boolean; null, a number or a string counts as no
    // criteria. The flag decides, not the text, so a flagged prediction with an empty text does
    // not get the placeholder.
    if (memberOf(prediction, "has_criteria") == true) {
      appendEscapedHtml(out, textOf(prediction, "criteria"));
    } else {
      out += "<span class=\"m\">без критериев</span>";
    }
    out += "</td>";
    openCell(out, "Версия");
    appendEscapedHtml(out, textOf(prediction, "hypothesis_title").empty() ? "—" : textOf(prediction, "hypothesis_title"));
    // The line break belongs to the model, so a prediction without one leaves no blank second line
    // in the cell.
    if (!textOf(prediction, "model").empty()) {
      out += "<br><span class=\"m\">";
      appendEscapedHtml(out, textOf(prediction, "model"));
      out += "</span>";
    }
    out += "</td></tr>\n";
  }
  closeCardTable(out);
}

// Renames width to mean_width and passes it on as stored, as it does with narrow; n and hits
// become 0 when they are not numbers.
Json figuresPayload(const Json& figures) {
  return {{"n", count(memberOf(figures, "n"))},
          {"hits", count(memberOf(figures, "hits"))},
          {"mean_width", memberOf(figures, "width")},
          {"narrow", memberOf(figures, "narrow")}};
}

// Anything but an object gives an empty object, so the payload keeps the same shape when there are
// no groups.
Json groupsPayload(const Json& groups) {
  Json result = Json::object();
  if (groups.is_object()) {
    for (const auto& [name, figures] : groups.items()) result[name] = figuresPayload(figures);
  }
  return result;
}

}  // namespace

std::string renderPredictionsBlock(const Json& summary, const std::string& title) {
  std::string out;
  const long long total = count(memberOf(summary, "total"));
  // The test is on total, not on closed: with three predictions and none closed yet, the full
  // block is rendered and its heading says "0 из 0".
  if (total == 0) {
    out += "<h2>";
    appendEscapedHtml(out, title);
    out += "</h2>\n<p class=\"m\">Прогнозов за период нет.</p>\n";
    return out;
  }
  // The heading is put together as plain text and escaped once as a whole. Hits 5, closed 8,
  // expired 2 and voided 0 give the title followed by " — 5 из 8 попали, не проверено 2"; zero
  // counts are left out.
  std::string heading = title + " — " + std::to_string(count(memberOf(summary, "hits"))) + " из " +
                        std::to_string(count(memberOf(summary, "closed"))) + " попали";
  if (const long long expired = count(memberOf(summary, "expired"))) heading += ", не проверено " + std::to_string(expired);
  if (const long long voided = count(memberOf(summary, "voided"))) heading += ", снято " + std::to_string(voided);
  out += "<h2>";
  appendEscapedHtml(out, heading);
  out += "</h2>\n<p class=\"note\">Не проверенные (замер позже срока) и снятые (условие изменилось) в счёт не идут. "
         "Попадание в широкий коридор стоит меньше, чем в узкий — поэтому рядом ширина и попадания в узкие. "
         "Прогнозы без заявленных критериев (ранние дни) — отдельно: это другая эпоха, не другая модель.</p>\n";
  // The type test has to come first, because operator[] on a const object needs the key to exist.
  // The value ends up in column titles.
  const double narrow = memberOf(summary, "narrowWidth").is_number() ? summary["narrowWidth"].get<double>() : 1.5;
  const Json& with = memberOf(summary, "with_criteria");
  const Json& without = memberOf(summary, "without_criteria");
  out += "<h3>С критериями до замера — " + std::to_string(count(memberOf(with, "hits"))) + " из " +
         std::to_string(count(memberOf(with, "n"))) + "</h3>\n";
  appendGroupTable(out, memberOf(with, "by_model"), "Модель", narrow);
  appendGroupTable(out, memberOf(with, "by_hypothesis"), "Версия", narrow);
  out += "<h3>Без критериев — " + std::to_string(count(memberOf(without, "hits"))) + " из " +
         std::to_string(count(memberOf(without, "n"))) + "</h3>\n";
  // Predictions without criteria get a table by model and none by version.
  appendGroupTable(out, memberOf(without, "by_model"), "Модель", narrow);
  out += "<h3>Все прогнозы</h3>\n";
  appendAllTable(out, memberOf(summary, "predictions"));
  return out;
}

Json predictionsPayload(const Json& summary) {
  const Json& with = memberOf(summary, "with_criteria");
  const Json& without = memberOf(summary, "without_criteria");
  Json with_payload = figuresPayload(with);
  with_payload["by_model"] = groupsPayload(memberOf(with, "by_model"));
  with_payload["by_hypothesis"] = groupsPayload(memberOf(with, "by_hypothesis"));
  Json without_payload = figuresPayload(without);
  // figuresPayload has just added "narrow"; it is dropped for this section as a whole, while the
  // groups under by_model keep theirs.
  without_payload.erase("narrow");
  without_payload["by_model"] = groupsPayload(memberOf(without, "by_model"));
  Json list = Json::array();
  for (const Json& prediction : memberOf(summary, "predictions")) {
    // Sixteen characters reach the minutes of an ISO time: "2024-03-05T12:40:33" becomes
    // "2024-03-05T12:40".
    list.push_back({{"made_at", utf8Prefix(textOf(prediction, "made_at"), 16)},
                    {"low", memberOf(prediction, "low")},
                    {"high", memberOf(prediction, "high")},
                    {"center", memberOf(prediction, "center")},
                    {"width", memberOf(prediction, "width")},
                    {"criteria_ok", memberOf(prediction, "has_criteria") == true},
                    {"result", memberOf(prediction, "result")},
                    {"value", memberOf(prediction, "outcome_value")},
                    {"miss_by", memberOf(prediction, "miss_by")},
                    {"criteria", memberOf(prediction, "criteria")},
                    {"hypothesis", memberOf(prediction, "hypothesis_title")},
                    {"model", memberOf(prediction, "model")}});
  }
  // narrow_width is passed on as stored; the 1.5 that renderPredictionsBlock falls back to is not
  // applied here.
  return {{"block", "predictions"},
          {"total", count(memberOf(summary, "total"))},
          {"closed", count(memberOf(summary, "closed"))},
          {"hits", count(memberOf(summary, "hits"))},
          {"narrow_width", memberOf(summary, "narrowWidth")},
          {"with_criteria", std::move(with_payload)},
          {"without_criteria", std::move(without_payload)},
          {"list", std::move(list)}};
}

}  // namespace velun
