/*
 * Draws three report charts as SVG text: a sugar curve with numbered meals, the rises after
 * episodes, and a general chart of query rows. Each fixes its scales from the data first, then
 * draws the axes and last the marks, since SVG paints later elements over earlier ones. Widths
 * under 280 are raised to 280. The rises and query charts return an empty string when they find
 * nothing to plot, while the day curve still returns its axes.
 */
#include "core/charts/report_charts.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <variant>

#include "core/charts/axes.hpp"
#include "core/charts/marks.hpp"
#include "core/charts/scales.hpp"
#include "core/common/json_read.hpp"
#include "core/journal/type_rows.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/field_values.hpp"

namespace velun {
namespace {

constexpr const char* kTeal = "#2a9d8f";
constexpr const char* kOrange = "#d0743c";
constexpr const char* kGrey = "#8a857b";
constexpr double kMinWidth = 280, kRight = 12;

// Only a positive value needs a sign added, as a negative one brings its own: 2.3 gives "+2.3".
std::string signedNumber(double value) { return (value > 0 ? "+" : "") + formatNumber(value, 1); }

// "5.3": the day and the month without leading zeros.
std::string dayDotMonth(TimePoint at) {
  const std::string date = localDate(at);
  return std::to_string(std::stoi(date.substr(8, 2))) + "." + std::to_string(std::stoi(date.substr(5, 2)));
}

// Counts calendar days rather than hours, so a day of 25 hours still passes as one.
bool atMostADay(TimePoint from, TimePoint to) { return calendarDaysBetween(from, to) <= 1; }

// Eight ticks over the range: every three hours of a day, else local midnights a whole number of days apart.
std::vector<Tick> timeTicks(TimePoint from, TimePoint to, const TimeScale& x) {
  std::vector<Tick> ticks;
  if (atMostADay(from, to)) {
    for (int hour = 0; hour < 24; hour += 3) {
      const TimePoint at = localTimeOnDay(from, hour, 0);
      // The range is half open. One starting at 10:00 gets its first tick at 12:00, and a tick
      // exactly at the end is left out.
      if (at >= from && at < to) ticks.push_back({x(at), (hour < 10 ? "0" : "") + std::to_string(hour) + ":00"});
    }
    return ticks;
  }
  const long days = calendarDaysBetween(from, to);
  // Rounds up to keep to eight ticks at most: 8 days step by 1, 9 days by 2, and 30 days by 4,
  // which gives offsets 0 to 28.
  const long step = std::max<long>(1, (days + 7) / 8);
  for (long n = 0; n < days; n += step) {
    const TimePoint at = localTimeOnDay(from, 0, 0, static_cast<int>(n));
    if (at >= from && at < to) ticks.push_back({x(at), dayDotMonth(at)});
  }
  return ticks;
}

// Text that parses as a number counts as one; booleans, nulls and nested values give nothing.
std::optional<double> numberOf(const Json& value) {
  if (value.is_number()) return value.get<double>();
  return value.is_string() ? parseNumber(value) : std::nullopt;
}

}  // namespace

std::string dayCurveChart(TimePoint from, TimePoint to, std::span<const CurveReading> readings,
                          std::span<const MealMarker> meals, double width) {
  constexpr double kLeft = 36, kBottom = 28, kTop = 22, kHeight = 240;
  width = std::max(width, kMinWidth);
  const ChartTheme theme = reportTheme();
  const TimeScale x{from, to, kLeft, width - kRight};
  double highest = 0;
  for (const CurveReading& reading : readings) highest = std::max(highest, reading.value);
  // The top is at least 12, so days with low readings share one scale, and a peak of 14 raises it
  // to 15. The pixel range runs from bottom to top because y grows downwards in SVG.
  const LinearScale y{3, std::max(12.0, highest + 1), kHeight - kBottom, kTop};
  Svg svg(width, kHeight, "Сахар и еда");
  const std::vector<double> values = y.ticks(6);
  leftAxis(svg, y, values, kLeft, theme, width - kRight);
  axisLabel(svg, "ммоль/л", 0, 11, theme);
  const std::vector<Tick> ticks = timeTicks(from, to, x);
  bottomAxis(svg, ticks, kHeight - kBottom, theme);

  for (const MealMarker& meal : meals) {
    // A meal exactly at the end of the range is left out, by the same half-open rule as the
    // readings below.
    if (meal.at < from || meal.at >= to) continue;
    const double at = x(meal.at);
    // The order matters: the disc covers the top of the dashed line, and the number has to come
    // after the disc to be seen.
    ruleMark(svg, {at, 10}, {at, kHeight - kBottom}, {.stroke = kOrange, .strokeWidth = 1, .dash = "3 3"});
    dotMark(svg, {at, 10}, 8, {.fill = kOrange});
    textMark(svg, {at, 10}, std::to_string(meal.no),
             {.fill = "#fff", .size = 10, .anchor = "middle", .baseline = "central", .bold = true});
  }
  std::vector<Point> points;
  points.reserve(readings.size());
  for (const CurveReading& reading : readings) {
    if (reading.at >= from && reading.at < to) points.push_back({x(reading.at), y(reading.value)});
  }
  // The line joins the readings in the order given, so they must come sorted by time.
  lineMark(svg, points, {.stroke = kTeal, .strokeWidth = 2.5, .roundCaps = true});
  dotsMark(svg, points, 3.5, kTeal);
  // Values are written out only for a single day; over longer ranges the dots stand too close for
  // labels.
  if (atMostADay(from, to)) {
    const TextStyle label{.size = 10, .anchor = "middle"};
    size_t n = 0;
    for (const CurveReading& reading : readings) {
      // This test must stay the same as the one that filled points, because n moves through points
      // in step with the readings kept. If they differed, labels would land on other dots or n
      // would run past the end.
      if (reading.at < from || reading.at >= to) continue;
      textMark(svg, {points[n].x, points[n].y - 10}, formatNumber(reading.value, 2), label);
      ++n;
    }
  }
  return std::move(svg).finish();
}

std::string risesChart(const Json& product, double width) {
  constexpr double kLeft = 40, kBottom = 28, kTop = 24, kHeight = 220;
  // Stays null unless the whole path settings, windows, points is there with the right shapes. The
  // chart then has the peak as its only category.
  const Json* points = nullptr;
  if (product.is_object() && product.contains("settings")) {
    const Json& settings = product["settings"];
    if (settings.is_object() && settings.contains("windows") && settings["windows"].is_object() &&
        settings["windows"].contains("points") && settings["windows"]["points"].is_array()) {
      points = &settings["windows"]["points"];
    }
  }
  std::vector<std::string> keys, labels;
  if (points) {
    for (const Json& point : *points) {
      keys.push_back(textOf(point, "key"));
      labels.push_back(textOf(point, "label"));
    }
  }
  // The peak comes last and has no key, so labels is one longer than keys and keys.size() serves
  // as the peak's category number.
  labels.push_back("пик");
  struct Rise {
    size_t category, episode, of;
    double value;
    bool clean;
  };
  std::vector<Rise> rises;
  const Json episodes = product.is_object() ? product.value("episodes", Json::array()) : Json::array();
  if (!episodes.is_array()) return {};
  // The index counts skipped entries too, so the episode number in a tooltip is always the place
  // in the list.
  for (size_t e = 0; e < episodes.size(); ++e) {
    const Json& episode = episodes[e];
    if (!episode.is_object()) continue;
    const bool clean = flagOf(episode, "clean");
    const Json deltas = episode.value("deltas", Json::object());
    for (size_t k = 0; k < keys.size(); ++k) {
      // A delta that is absent or not a number just leaves no dot; the episode's other windows are
      // still drawn.
      if (deltas.is_object() && deltas.contains(keys[k]) && deltas[keys[k]].is_number()) {
        rises.push_back({k, e, episodes.size(), deltas[keys[k]].get<double>(), clean});
      }
    }
    if (episode.contains("peak") && episode["peak"].is_number()) {
      rises.push_back({keys.size(), e, episodes.size(), episode["peak"].get<double>(), clean});
    }
  }
  if (rises.empty()) return {};

  width = std::max(width, kMinWidth);
  const ChartTheme theme = reportTheme();
  const BandScale x{labels, kLeft, width - kRight, 0.2};
  // Both limits start at zero to keep the zero line in the plot: rises of 1.2 and 3.4 give 0 to
  // 3.4, and falls alone give a range ending at 0.
  double lowest = 0, highest = 0;
  for (const Rise& rise : rises) {
    lowest = std::min(lowest, rise.value);
    highest = std::max(highest, rise.value);
  }
  // If every rise is zero the limits coincide, so the top is moved up by 1 to give the scale some
  // length.
  const LinearScale y = LinearScale{lowest, highest > lowest ? highest : lowest + 1, kHeight - kBottom, kTop}.nice(5);
  Svg svg(width, kHeight, "Приросты по эпизодам");
  const std::vector<double> values = y.ticks(5);
  leftAxis(svg, y, values, kLeft, theme, width - kRight);
  axisLabel(svg, "прирост, ммоль/л", 0, 11, theme);
  std::vector<Tick> ticks;
  for (size_t n = 0; n < labels.size(); ++n) ticks.push_back({x.center(n), labels[n]});
  bottomAxis(svg, ticks, kHeight - kBottom, theme);
  ruleMark(svg, {kLeft, y(0)}, {width - kRight, y(0)}, {.stroke = kGrey, .strokeWidth = 1});
  for (const Rise& rise : rises) {
    // Episodes side by side across the band, so equal rises stay apart.
    const double spread = rise.of > 1 ? (static_cast<double>(rise.episode) / static_cast<double>(rise.of - 1) - 0.5) : 0;
    const double at = x.center(rise.category) + spread * x.bandwidth() * 0.6;
    dotMark(svg, {at, y(rise.value)}, 5, {.fill = rise.clean ? kTeal : kGrey, .opacity = 0.85},
            "эпизод " + std::to_string(rise.episode + 1) + ": " + signedNumber(rise.value));
  }
  // The legend, top right.
  const double legend = width - kRight - 190;
  dotMark(svg, {legend, 8}, 5, {.fill = kTeal, .opacity = 0.85});
  textMark(svg, {legend + 9, 8}, "без помех", {.size = 11, .baseline = "central"});
  dotMark(svg, {legend + 90, 8}, 5, {.fill = kGrey, .opacity = 0.85});
  textMark(svg, {legend + 99, 8}, "с помехами", {.size = 11, .baseline = "central"});
  return std::move(svg).finish();
}

std::string queryChart(const Json& rows, const Json& chart, double width) {
  constexpr double kLeft = 40, kBottom = 28, kTop = 18, kHeight = 220;
  if (!rows.is_array() || rows.empty() || !chart.is_object()) return {};
  const std::string x_column = textOf(chart, "x"), y_column = textOf(chart, "y");
  if (x_column.empty() || y_column.empty()) return {};
  std::string mark = textOf(chart, "mark");
  // Any other mark, a missing one included, is drawn as a line.
  if (mark != "dot" && mark != "bar") mark = "line";

  // x as dates when every value begins like one, numbers when every value is one, else categories.
  bool dates = true, numbers = true;
  struct Kept {
    Json x;
    double y;
  };
  std::vector<Kept> kept;
  for (const Json& row : rows) {
    // Rows without both columns, a numeric y or an x are dropped before x is judged, so a stray
    // null cannot turn a date axis into categories.
    if (!row.is_object() || !row.contains(x_column) || !row.contains(y_column)) continue;
    const auto value = numberOf(row[y_column]);
    const Json& x = row[x_column];
    if (!value || x.is_null()) continue;
    const std::string text = x.is_string() ? x.get<std::string>() : std::string();
    // The length test comes first, which keeps the character reads inside the text. Only the first
    // ten characters have to be a date, so "2024-03-05 08:00" passes too.
    const bool date_like = text.size() >= 10 && std::isdigit(static_cast<unsigned char>(text[0])) &&
                           std::isdigit(static_cast<unsigned char>(text[3])) && text[4] == '-' && text[7] == '-' &&
                           std::isdigit(static_cast<unsigned char>(text[5])) &&
                           std::isdigit(static_cast<unsigned char>(text[9])) && parseIsoTime(text.substr(0, 10));
    dates = dates && date_like;
    numbers = numbers && x.is_number();
    kept.push_back({x, *value});
  }
  // With no rows both flags would still be true, and the code below reads kept[0]. From the first
  // kept row on at most one flag holds, since a date is text and a number is not.
  if (kept.empty()) return {};

  width = std::max(width, kMinWidth);
  const ChartTheme theme = reportTheme();
  const double plot_width = width - kRight - kLeft;
  std::vector<double> xs(kept.size());
  std::vector<Tick> ticks;
  // Each row gets an equal share of the plot and a bar fills 70% of it: 10 rows over 228 pixels
  // give bars of about 16. The category axis replaces this with its own band width.
  double bar_width = plot_width / static_cast<double>(kept.size()) * 0.7;
  if (dates) {
    std::vector<TimePoint> at(kept.size());
    for (size_t n = 0; n < kept.size(); ++n) {
      const std::string text = kept[n].x.get<std::string>();
      // The argument of value_or is evaluated even when the full text parses, so the first ten
      // characters must always form a date, which date_like has made certain. Text with an
      // unreadable time falls back to its day.
      at[n] = parseIsoTime(text).value_or(*parseIsoTime(text.substr(0, 10)));
    }
    const auto [first, last] = std::minmax_element(at.begin(), at.end());
    // If all rows share one instant the range is stretched to 24 hours, as a scale of no length
    // could not place them.
    const TimePoint from = *first, to = *last > *first ? *last : *first + std::chrono::hours(24);
    // Half a bar is kept free at both ends so that the first and last bars stay inside the plot.
    const TimeScale x{from, to, kLeft + bar_width / 2, width - kRight - bar_width / 2};
    for (size_t n = 0; n < kept.size(); ++n) xs[n] = x(at[n]);
    const long days = std::max<long>(1, calendarDaysBetween(from, to));
    // Rounds up, and the loop includes the last day, so there can be seven ticks: 30 days step by
    // 5, from 0 to 30.
    const long step = std::max<long>(1, (days + 5) / 6);
    for (long n = 0; n <= days; n += step) {
      const TimePoint day = localTimeOnDay(from, 0, 0, static_cast<int>(n));
      if (day >= from && day <= to) ticks.push_back({x(day), dayDotMonth(day)});
    }
  } else if (numbers) {
    double lo = kept[0].x.get<double>(), hi = lo;
    for (const Kept& row : kept) {
      lo = std::min(lo, row.x.get<double>());
      hi = std::max(hi, row.x.get<double>());
    }
    const LinearScale x = LinearScale{lo, hi, kLeft + bar_width / 2, width - kRight - bar_width / 2};
    for (size_t n = 0; n < kept.size(); ++n) xs[n] = x(kept[n].x.get<double>());
    for (double tick : x.ticks(6)) ticks.push_back({x(tick), formatNumber(tick, 2)});
  } else {
    std::vector<std::string> names;
    // Values that are not text are named by their JSON form, so a number 5 among words becomes the
    // category "5".
    for (const Kept& row : kept) names.push_back(row.x.is_string() ? row.x.get<std::string>() : row.x.dump());
    BandScale x{{}, kLeft, width - kRight, 0.2};
    // Categories keep the order of first appearance, and rows with the same name share one
    // position.
    for (const std::string& name : names) {
      if (!x.index(name)) x.domain.push_back(name);
    }
    for (size_t n = 0; n < kept.size(); ++n) xs[n] = x.center(*x.index(names[n]));
    bar_width = x.bandwidth();
    // Thins the labels to twelve at most: 30 categories are labelled every third, which makes ten.
    const size_t every = std::max<size_t>(1, (x.domain.size() + 11) / 12);
    for (size_t n = 0; n < x.domain.size(); n += every) ticks.push_back({x.center(n), x.domain[n]});
  }

  double lowest = kept[0].y, highest = kept[0].y;
  for (const Kept& row : kept) {
    lowest = std::min(lowest, row.y);
    highest = std::max(highest, row.y);
  }
  // Bars are measured from zero, so zero must lie within the scale. Lines and dots keep to the
  // range of their own values.
  if (mark == "bar") {
    lowest = std::min(lowest, 0.0);
    highest = std::max(highest, 0.0);
  }
  const LinearScale y = LinearScale{lowest, highest, kHeight - kBottom, kTop}.nice(5);
  Svg svg(width, kHeight, y_column);
  const std::vector<double> values = y.ticks(5);
  leftAxis(svg, y, values, kLeft, theme, width - kRight);
  axisLabel(svg, y_column, 0, 11, theme);
  bottomAxis(svg, ticks, kHeight - kBottom, theme);

  if (mark == "line") {
    std::vector<size_t> order(kept.size());
    for (size_t n = 0; n < order.size(); ++n) order[n] = n;
    // Dates and numbers are joined from left to right whatever the order of the rows, and rows
    // with equal x keep theirs. Categories have no such order, so their rows are joined as they
    // came.
    if (dates || numbers) std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return xs[a] < xs[b]; });
    std::vector<Point> points;
    for (size_t n : order) points.push_back({xs[n], y(kept[n].y)});
    lineMark(svg, points, {.stroke = kTeal, .strokeWidth = 2, .roundCaps = true});
  } else if (mark == "dot") {
    for (size_t n = 0; n < kept.size(); ++n) {
      dotMark(svg, {xs[n], y(kept[n].y)}, 3.5, {.stroke = kTeal, .fill = kTeal, .strokeWidth = 1},
              formatNumber(kept[n].y, 2));
    }
  } else {
    for (size_t n = 0; n < kept.size(); ++n) {
      // For a positive value the height comes out negative, as y grows downwards, and rectMark
      // turns it over: a base at 192 and a value at 100 give a bar from 100 to 192. Bars are at
      // least one pixel wide, so many rows do not make them vanish.
      rectMark(svg, xs[n] - bar_width / 2, y(0), std::max(bar_width, 1.0), y(kept[n].y) - y(0), {.fill = kTeal},
               formatNumber(kept[n].y, 2));
    }
  }
  return std::move(svg).finish();
}

}  // namespace velun
