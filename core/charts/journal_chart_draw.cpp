// The journal's charts as SVG: one drawing per kind, the day's records as they are, longer periods in
// daily bins, so a year draws at most one mark per day.
#include <algorithm>
#include <cmath>

#include "core/charts/daily_bins.hpp"
#include "core/charts/journal_charts.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/chart_kind.hpp"
#include "core/journal/journal_period.hpp"
#include "core/journal/significance.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

// Margins around the plot in pixels: the left one holds the y labels, the bottom one the time
// axis. At the least width of 280 the plot is still 280 − 32 − 8 = 240 wide.
constexpr double kLeft = 32, kRight = 8, kTop = 8, kBottom = 24, kMinWidth = 280;

// Bars of sums and hours use this for both their height and their tip, so the two agree.
double round1(double value) { return std::round(value * 10) / 10; }

// Geometry shared by the marks and the axes of one chart. A 46 pixel high day chart has its bottom
// at 22 and its middle at (8 + 22) / 2 = 15.
struct Frame {
  double width = kMinWidth, height = 0;
  TimeScale x;
  [[nodiscard]] double bottom() const { return height - kBottom; }
  [[nodiscard]] double middle() const { return (kTop + bottom()) / 2; }
};

// A width below the minimum is raised, not refused: for 200 the chart is 280 wide and time runs
// from x = 32 to x = 272. Callers must size the Svg from `frame.width`, not from the width they
// were given.
Frame frameOf(const XAxis& axis, double width, double height) {
  Frame frame;
  frame.width = std::max(width, kMinWidth);
  frame.height = height;
  frame.x = TimeScale{axis.from, axis.to, kLeft, frame.width - kRight};
  return frame;
}

void drawXAxis(Svg& svg, const XAxis& axis, const Frame& frame, const ChartTheme& theme) {
  std::vector<Tick> ticks;
  ticks.reserve(axis.ticks.size());
  for (const auto& [at, label] : axis.ticks) ticks.push_back({frame.x(at), label});
  bottomAxis(svg, ticks, frame.bottom(), theme);
}

// The range is given bottom first because y grows downwards in SVG, so larger values come out
// higher.
LinearScale yScale(double d0, double d1, const Frame& frame) { return {d0, d1, frame.bottom(), kTop}; }

// From zero (or below it) up to the largest value, widened to round steps.
LinearScale fromZero(double lowest, double highest, const Frame& frame, int ticks) {
  // With nothing above zero the top becomes 1, so the domain cannot collapse: all zeros give 0 to
  // 1, and a lowest of −3 gives −3 to 1 before rounding.
  return yScale(std::min(0.0, lowest), std::max(highest, 0.0) > 0 ? highest : 1, frame).nice(ticks);
}

// The domain is used as it comes, without widening to round steps, since bandChartDomain has
// already padded it.
LinearScale bandDomain(const Band& band, double lowest, double highest, const Frame& frame) {
  const auto [d0, d1] = bandChartDomain(band, lowest, highest);
  return yScale(d0, d1, frame);
}

std::string clockSpan(const ChartRecord& record) {
  return record.from ? clockTime(*record.from) + "–" + clockTime(record.at) : clockTime(record.at);
}

std::string dayTip(const DayBin& bin, const std::string& text) { return shortDayLabel(bin.start) + ": " + text; }

// A record without a start adds no hours. One from 22:30 to 07:00 gives 8.5.
double spanHours(const ChartRecord& record) {
  return record.from ? std::chrono::duration<double>(record.at - *record.from).count() / 3600.0 : 0;
}

// Records must come in time order, as DayBinner expects. A record goes wholly to the day of its
// `at`, which is the end of a span: sleep from 23:00 to 07:00 counts all 8 hours on the second
// day.
std::vector<DayBin> binsOf(std::span<const ChartRecord* const> records) {
  DayBinner binner;
  for (const ChartRecord* record : records) binner.of(record->at).add(record->value, spanHours(*record));
  return binner.take();
}

// A day can hold records without a value; its min, max and mean are then 0 and would pull the line
// down to zero.
std::vector<DayBin> withNumbers(std::vector<DayBin> bins) {
  std::erase_if(bins, [](const DayBin& bin) { return bin.numbers == 0; });
  return bins;
}

// A band over the day: readings joined solid, or dashed where the change is within the type's noise.
void bandDay(Svg& svg, const JournalChart& chart, const Json& type, const Frame& frame, const ChartTheme& theme) {
  // Records without a value are left out here, which is what makes the later dereferences of
  // `value` valid.
  std::vector<const ChartRecord*> readings;
  for (const ChartRecord* record : chart.records) {
    if (record->value) readings.push_back(record);
  }
  const Band band = bandOf(type);
  // Without readings the band itself frames the axis, a missing edge borrowing the other one and 0
  // standing in for both. With readings their extremes take over, and bandDomain brings the band's
  // edges back in.
  double lowest = band.low.value_or(band.high.value_or(0)), highest = band.high.value_or(lowest);
  if (!readings.empty()) {
    lowest = highest = *readings[0]->value;
    for (const ChartRecord* record : readings) {
      lowest = std::min(lowest, *record->value);
      highest = std::max(highest, *record->value);
    }
  }
  const LinearScale y = bandDomain(band, lowest, highest, frame);
  // An open side of the band runs to the end of the domain. The low edge has the larger y, hence
  // low minus high for the height. It is drawn first so the readings lie on top.
  rectMark(svg, kLeft, y(band.high.value_or(y.d1)), frame.width - kRight - kLeft,
           y(band.low.value_or(y.d0)) - y(band.high.value_or(y.d1)), {.fill = theme.soft});
  const std::vector<double> ticks = y.ticks(4);
  leftAxis(svg, y, ticks, kLeft, theme);
  std::vector<std::vector<Point>> solid, noise;
  const bool thresholds = hasThreshold(type);
  // Each pair of neighbours is a run of its own, so the style can change at any reading. A single
  // reading makes no pair and shows as a dot alone. For a type without a threshold all pairs are
  // solid.
  for (size_t n = 1; n < readings.size(); ++n) {
    const double a = *readings[n - 1]->value, b = *readings[n]->value;
    auto& runs = thresholds && !isSignificant(type, a, b) ? noise : solid;
    runs.push_back({{frame.x(readings[n - 1]->at), y(a)}, {frame.x(readings[n]->at), y(b)}});
  }
  linesMark(svg, solid, {.stroke = theme.data, .strokeWidth = 2.5, .roundCaps = true});
  linesMark(svg, noise, {.stroke = theme.ruleStrong, .strokeWidth = 2.5, .dash = "4 4"});
  for (const ChartRecord* record : readings) {
    dotMark(svg, {frame.x(record->at), y(*record->value)}, 4, {.fill = theme.data}, record->line);
  }
}

// Daily means joined, broken where days without readings lie between, over the lows and highs.
void bandLonger(Svg& svg, const JournalChart& chart, const Json& type, const Frame& frame, const ChartTheme& theme,
                bool with_band) {
  const std::vector<DayBin> bins = withNumbers(binsOf(chart.records));
  // Line charts pass an empty band, so the edge rules below draw nothing for them.
  const Band band = with_band ? bandOf(type) : Band{};
  LinearScale y;
  if (with_band) {
    double lowest = band.low.value_or(band.high.value_or(0)), highest = band.high.value_or(lowest);
    if (!bins.empty()) {
      lowest = bins[0].min;
      highest = bins[0].max;
      for (const DayBin& bin : bins) {
        lowest = std::min(lowest, bin.min);
        highest = std::max(highest, bin.max);
      }
    }
    y = bandDomain(band, lowest, highest, frame);
  } else {
    // The scale must cover the daily lows and highs, not just the means, because the spread is
    // drawn too. With no days it falls back to 0 to 1.
    double lowest = bins.empty() ? 0 : bins[0].min, highest = bins.empty() ? 1 : bins[0].max;
    for (const DayBin& bin : bins) {
      lowest = std::min(lowest, bin.min);
      highest = std::max(highest, bin.max);
    }
    y = yScale(lowest, highest, frame).nice(4);
  }
  const std::vector<double> ticks = y.ticks(4);
  leftAxis(svg, y, ticks, kLeft, theme);
  const MarkStyle bound{.stroke = theme.ruleStrong, .strokeWidth = 1, .dash = "3 3"};
  // Here the band shows as dashed edges, since the soft fill is used for the spread between daily
  // lows and highs.
  for (std::optional<double> edge : {band.low, band.high}) {
    if (edge) ruleMark(svg, {kLeft, y(*edge)}, {frame.width - kRight, y(*edge)}, bound);
  }
  std::vector<std::vector<Point>> means;
  std::vector<std::vector<AreaPoint>> areas;
  for (size_t n = 0; n < bins.size(); ++n) {
    // A band's line breaks where more than a day and a half lies between two days with readings.
    const bool gap = n > 0 && bins[n].at(0.5) - bins[n - 1].at(0.5) > std::chrono::hours(36);
    // Distances run from middle to middle: neighbouring days lie 23 to 25 hours apart and stay
    // joined, while one skipped day makes about 48 and breaks the line. Line charts are joined
    // across gaps. The first day opens the first run, so `back()` below has something to return.
    if (means.empty() || (with_band && gap)) {
      means.emplace_back();
      areas.emplace_back();
    }
    const double x = frame.x(bins[n].at(0.5));
    means.back().push_back({x, y(bins[n].mean())});
    // Kept in step with `means`: both start a new run at the same day, so the fill breaks where
    // the line does.
    areas.back().push_back({x, y(bins[n].min), y(bins[n].max)});
  }
  if (with_band) {
    for (const auto& area : areas) areaMark(svg, area, {.fill = theme.soft});
  }
  const MarkStyle spread{.stroke = theme.data, .strokeWidth = 1.5, .opacity = 0.35};
  for (const DayBin& bin : bins) {
    const double x = frame.x(bin.at(0.5));
    ruleMark(svg, {x, y(bin.min)}, {x, y(bin.max)}, spread);
  }
  linesMark(svg, means, {.stroke = theme.data, .strokeWidth = 2, .roundCaps = true});
  // Over more than 62 days the dots of a band chart shrink, to keep them from merging into a thick
  // line.
  const double radius = with_band && bins.size() > 62 ? 1.5 : 2.5;
  for (const DayBin& bin : bins) {
    // The mean with the day's range, such as "5.2 (4.1–6.3)".
    const std::string tip = formatNumber(round1(bin.mean()), 1) + " (" + formatNumber(bin.min, 2) + "–" +
                            formatNumber(bin.max, 2) + ")";
    dotMark(svg, {frame.x(bin.at(0.5)), y(bin.mean())}, radius, {.fill = theme.data}, dayTip(bin, tip));
  }
}

void lineDay(Svg& svg, const JournalChart& chart, const Frame& frame, const ChartTheme& theme) {
  std::vector<const ChartRecord*> readings;
  for (const ChartRecord* record : chart.records) {
    if (record->value) readings.push_back(record);
  }
  double lowest = readings.empty() ? 0 : *readings[0]->value, highest = lowest;
  for (const ChartRecord* record : readings) {
    lowest = std::min(lowest, *record->value);
    highest = std::max(highest, *record->value);
  }
  // The scale fits the readings and need not include zero, unlike that of the bars.
  const LinearScale y = yScale(lowest, highest, frame).nice(4);
  const std::vector<double> ticks = y.ticks(4);
  leftAxis(svg, y, ticks, kLeft, theme);
  std::vector<Point> points;
  for (const ChartRecord* record : readings) points.push_back({frame.x(record->at), y(*record->value)});
  lineMark(svg, points, {.stroke = theme.data, .strokeWidth = 2, .roundCaps = true});
  // `points` was filled from `readings` in the same order, so one index serves both.
  for (size_t n = 0; n < readings.size(); ++n) dotMark(svg, points[n], 3.5, {.fill = theme.data}, readings[n]->line);
}

void barsDay(Svg& svg, const JournalChart& chart, const Frame& frame, const ChartTheme& theme) {
  // Starting at zero keeps the base line inside the domain; negative values extend it downwards
  // and their bars hang below the line.
  double lowest = 0, highest = 0;
  for (const ChartRecord* record : chart.records) {
    if (!record->value) continue;
    lowest = std::min(lowest, *record->value);
    highest = std::max(highest, *record->value);
  }
  const LinearScale y = fromZero(lowest, highest, frame, 3);
  const std::vector<double> ticks = y.ticks(3);
  leftAxis(svg, y, ticks, kLeft, theme);
  ruleMark(svg, {kLeft, y(0)}, {frame.width - kRight, y(0)}, {.stroke = theme.rule, .strokeWidth = 1});
  for (const ChartRecord* record : chart.records) {
    if (!record->value) continue;
    const double x = frame.x(record->at);
    ruleMark(svg, {x, y(0)}, {x, y(*record->value)}, {.stroke = theme.data, .strokeWidth = 5}, record->line);
  }
}

// One bar per day: the day's sum, its count of records or its span hours.
void perDayBars(Svg& svg, const std::vector<DayBin>& bins, const Frame& frame, const ChartTheme& theme,
                double (*height)(const DayBin&), std::string (*tip)(const DayBin&)) {
  // `height` gives both the scale and the bars, so a bar cannot outgrow the axis. The callers'
  // lambdas must capture nothing, as they are passed as plain function pointers.
  double lowest = 0, highest = 0;
  for (const DayBin& bin : bins) {
    lowest = std::min(lowest, height(bin));
    highest = std::max(highest, height(bin));
  }
  const LinearScale y = fromZero(lowest, highest, frame, 3);
  const std::vector<double> ticks = y.ticks(3);
  leftAxis(svg, y, ticks, kLeft, theme);
  ruleMark(svg, {kLeft, y(0)}, {frame.width - kRight, y(0)}, {.stroke = theme.rule, .strokeWidth = 1});
  for (const DayBin& bin : bins) {
    // A bar covers the middle 70% of its day. For a year on a 240 pixel plot that is about 0.46
    // pixels, so the width is held at one pixel or more.
    const double x0 = frame.x(bin.at(0.15)), x1 = frame.x(bin.at(0.85));
    rectMark(svg, x0, y(0), std::max(x1 - x0, 1.0), y(height(bin)) - y(0), {.fill = theme.data}, dayTip(bin, tip(bin)));
  }
}

void spansDay(Svg& svg, const JournalChart& chart, const XAxis& axis, const Frame& frame, const ChartTheme& theme) {
  const double y = frame.middle();
  for (const ChartRecord* record : chart.records) {
    if (record->from) {
      // Both ends are clipped to the axis: sleep begun at 23:00 the evening before is drawn from
      // the left edge, while its tip still gives the full times.
      const double x0 = frame.x(std::max(*record->from, axis.from)), x1 = frame.x(std::min(record->at, axis.to));
      ruleMark(svg, {x0, y}, {x1, y},
               {.stroke = theme.data, .strokeWidth = 8, .opacity = 0.6, .roundCaps = true},
               clockSpan(*record) + " " + record->line);
    } else {
      dotMark(svg, {frame.x(record->at), y}, 5, {.fill = theme.data}, record->line);
    }
  }
}

// All dots share one height, since only the time matters here.
void marksDay(Svg& svg, const JournalChart& chart, const Frame& frame, const ChartTheme& theme) {
  for (const ChartRecord* record : chart.records) {
    dotMark(svg, {frame.x(record->at), frame.middle()}, 4, {.fill = theme.data}, record->line);
  }
}

// Spans and marks of a single day need one row, hence 46; over longer periods they become bars and
// need room for a y axis.
double heightOf(const std::string& kind, bool day) {
  if (kind == "band") return 150;
  if (kind == "line") return 120;
  if (kind == "bars") return 110;
  if (kind == "spans") return day ? 46 : 110;
  if (kind == "marks") return day ? 46 : 100;
  return 100;
}

}  // namespace

std::pair<double, double> bandChartDomain(const Band& band, double lowest, double highest) {
  double lo = lowest, hi = highest;
  bool lo_is_band = false;
  // Equality counts as the band's edge, so a reading exactly on it does not add a pad below.
  if (band.low && *band.low <= lo) {
    lo = *band.low;
    lo_is_band = true;
  }
  if (band.high && *band.high > hi) hi = *band.high;
  // The least pad of 0.5 keeps the domain open when all the values are equal.
  const double pad = std::max(0.15 * (hi - lo), 0.5);
  // A low edge that forms the bottom gets no pad, so the band sits on the axis. The domain does
  // not start below zero.
  return {std::max(0.0, lo_is_band ? lo : lo - pad), hi + pad};
}

// Chooses the drawing by kind and by whether the axis covers one day: a day shows its records
// singly, longer periods go through daily bins. The strip is handled first because it spans many
// types and does not use `chart.type`, and it draws its own axis.
std::string drawJournalChart(const JournalChart& chart, const Rows& types, const XAxis& axis, double width,
                             const ChartTheme& theme) {
  if (chart.strip) return drawWhatHappened(chart.records, types, axis, width, theme);
  const Json& type = types.at(chart.type);
  const Frame frame = frameOf(axis, width, heightOf(chart.kind, axis.day));
  Svg svg(frame.width, frame.height, chart.name);
  const std::string& kind = chart.kind;
  if (kind == "band") {
    if (axis.day) {
      bandDay(svg, chart, type, frame, theme);
    } else {
      bandLonger(svg, chart, type, frame, theme, true);
    }
  } else if (kind == "line") {
    if (axis.day) {
      lineDay(svg, chart, frame, theme);
    } else {
      bandLonger(svg, chart, type, frame, theme, false);
    }
  } else if (kind == "bars") {
    if (axis.day) {
      barsDay(svg, chart, frame, theme);
    } else {
      perDayBars(
          svg, binsOf(chart.records), frame, theme, [](const DayBin& bin) { return round1(bin.sum); },
          [](const DayBin& bin) { return formatNumber(round1(bin.sum), 1); });
    }
  } else if (kind == "spans") {
    if (axis.day) {
      spansDay(svg, chart, axis, frame, theme);
    } else if (hasNumericMainField(type)) {
      // A numeric main field makes the day's sum the height; otherwise the hours of the spans are
      // added up.
      perDayBars(
          svg, binsOf(chart.records), frame, theme, [](const DayBin& bin) { return round1(bin.sum); },
          [](const DayBin& bin) { return formatNumber(round1(bin.sum), 1); });
    } else {
      perDayBars(
          svg, binsOf(chart.records), frame, theme, [](const DayBin& bin) { return round1(bin.hours); },
          [](const DayBin& bin) { return formatNumber(round1(bin.hours), 1) + " ч"; });
    }
  } else if (axis.day) {
    // Takes "marks" and any kind not named above; over longer periods these become counts of
    // records per day.
    marksDay(svg, chart, frame, theme);
  } else {
    perDayBars(
        svg, binsOf(chart.records), frame, theme, [](const DayBin& bin) { return static_cast<double>(bin.records); },
        [](const DayBin& bin) { return std::to_string(bin.records) + " зап."; });
  }
  drawXAxis(svg, axis, frame, theme);
  // `finish` is called on the moved Svg, so nothing may be drawn after this.
  return std::move(svg).finish();
}

// A strip with one row per type group, spans as thick lines and other records as dots. Overlapping
// spans show through each other.
std::string drawWhatHappened(std::span<const ChartRecord* const> records, const Rows& types, const XAxis& axis,
                             double width, const ChartTheme& theme) {
  auto group_of = [&](size_t type) { return typeGroup(types.at(type)); };
  // Rows in the order the program lists its groups, only those with records.
  std::vector<std::string> rows;
  // Marks the types that occur, by index; `at` throws on an index outside the list instead of
  // writing past it.
  std::vector<bool> present(types.size());
  for (const ChartRecord* record : records) present.at(record->type) = true;
  // Walking the types, not the records, keeps the row order the same whatever happened first.
  // Types that share a group get one row.
  for (size_t n = 0; n < types.size(); ++n) {
    if (!present[n]) continue;
    std::string group = group_of(n);
    if (std::find(rows.begin(), rows.end(), group) == rows.end()) rows.push_back(std::move(group));
  }
  constexpr double kRow = 24, kStripTop = 4;
  const double height = static_cast<double>(rows.size()) * kRow + 26;
  Frame frame = frameOf(axis, width, height);
  Svg svg(frame.width, height, "Что было");
  for (size_t n = 0; n < rows.size(); ++n) {
    const double top = kStripTop + static_cast<double>(n) * kRow;
    textMark(svg, {0, top + 9}, rows[n], {.fill = theme.text, .size = 9, .font = theme.font});
    ruleMark(svg, {0, top + kRow}, {frame.width - kRight, top + kRow},
             {.stroke = theme.rule, .strokeWidth = 1, .opacity = 0.6});
  }
  for (const ChartRecord* record : records) {
    // The search finds a row for every record, because the rows were gathered from these same
    // records.
    const size_t row = static_cast<size_t>(std::find(rows.begin(), rows.end(), group_of(record->type)) - rows.begin());
    // The row's middle, two pixels down: the first row runs from 4 to 28 and its marks sit at 18.
    const double y = kStripTop + static_cast<double>(row) * kRow + kRow / 2 + 2;
    const std::string tip = clockSpan(*record) + " " + record->line;
    if (record->from) {
      // Clipped to the axis as in the day's span chart; the tip keeps the true times.
      const double x0 = frame.x(std::max(*record->from, axis.from)), x1 = frame.x(std::min(record->at, axis.to));
      ruleMark(svg, {x0, y}, {x1, y}, {.stroke = theme.data, .strokeWidth = 6, .opacity = 0.55, .roundCaps = true},
               tip);
    } else {
      dotMark(svg, {frame.x(record->at), y}, 3.5, {.fill = theme.data}, tip);
    }
  }
  // The axis sits under the last row.
  frame.height = kStripTop + static_cast<double>(rows.size()) * kRow + kBottom;
  drawXAxis(svg, axis, frame, theme);
  return std::move(svg).finish();
}

}  // namespace velun
