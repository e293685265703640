/*
 * Formats numbers and appends small HTML pieces to a string the caller owns. Labels, column names
 * and badge text are escaped here. `openCell` leaves its cell open for the caller to fill and
 * close, and `openCardTable` must be paired with `closeCardTable`.
 */
#include "core/journal/meal_html.hpp"

#include <cmath>

#include "core/common/html.hpp"
#include "core/common/text.hpp"

namespace velun {

std::string mealNumber(const Json& value) {
  return value.is_number() ? formatNumber(value.get<double>(), 1) : std::string("—");
}

std::string signedMealNumber(const Json& value) {
  // Tests the value in rounded tenths, so 0.04 gets no plus while 0.06 does.
  const bool positive = value.is_number() && std::round(value.get<double>() * 10) > 0;
  return positive ? "+" + mealNumber(value) : mealNumber(value);
}

std::string minuteMark(double minutes) {
  // The sign is written separately from the magnitude; zero takes the plus.
  return (minutes < 0 ? "−" : "+") + formatNumber(std::fabs(minutes), 0) + "′";
}

void appendBadge(std::string& out, const Json& number) {
  out += "<span class=\"no\">";
  // A whole number skips the one-decimal format; a badge without a number shows the dash.
  appendEscapedHtml(out, number.is_number_integer() ? std::to_string(number.get<long long>()) : mealNumber(number));
  out += "</span>";
}

void openCell(std::string& out, const std::string& label, bool numeric) {
  out += "<td data-l=\"";
  appendEscapedHtml(out, label);
  out += numeric ? "\" class=\"num\">" : "\">";
}

void openCardTable(std::string& out, const std::vector<std::string>& columns) {
  out += "<div class=\"scroll\"><table class=\"cards\"><thead><tr>";
  for (const std::string& column : columns) {
    out += "<th>";
    appendEscapedHtml(out, column);
    out += "</th>";
  }
  out += "</tr></thead><tbody>\n";
}

void closeCardTable(std::string& out) { out += "</tbody></table></div>\n"; }

}  // namespace velun
