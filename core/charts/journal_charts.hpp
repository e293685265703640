#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/charts/axes.hpp"
#include "core/common/clock.hpp"
#include "core/common/json.hpp"
#include "core/journal/chart_kind.hpp"
#include "core/storage/database.hpp"

namespace velun {

/// A current record as the journal's charts use it.
struct ChartRecord {
  TimePoint at{};
  std::optional<TimePoint> from{};  // the start of a span
  std::optional<double> value{};  // the number under the type's main field
  size_t type = 0;                // place of its type in the program's type list
  bool shown = false;             // listed under the filter in force ("Всё" respects in_all)
  std::string line{};             // the record's line, for tooltips (read in the day period only)
};

/// The time axis of a journal period: its instants and labelled ticks.
struct XAxis {
  TimePoint from{}, to{};
  bool day = true;
  std::vector<std::pair<TimePoint, std::string>> ticks{};
};
/// Day: 6 ticks by hour; week: 7 at midday, weekday and day; month: 6, day and month; half year and
/// year: the starts of the months with their short names.
[[nodiscard]] XAxis journalXAxis(std::string_view period, TimePoint from, TimePoint to);

/// One chart of the list: a type (or several combined under their group's name), or the strip.
struct JournalChart {
  bool strip = false;  // "Что было"
  size_t type = 0;     // the type drawn; for a combined chart the first of them
  std::string name{};  // the type's name, or the group's for a combined chart
  std::string kind{};
  std::vector<const ChartRecord*> records{};  // in time order
};

struct JournalChartsInput {
  const Rows& types;          // the program's active types, in their order
  std::string_view mainChart;  // the program's main chart type code; empty: automatic
  std::string_view group;      // the filter chip; empty: "Всё"
  bool day = true;
  const std::vector<ChartRecord>& records;  // every loaded record of the period, in time order
};

/// Which charts the journal shows for the period and filter.
[[nodiscard]] std::vector<JournalChart> journalCharts(const JournalChartsInput& input);

/// The caption of a chart that is not a band: "Сахар · глюкоза, ммоль/л за день" and the like.
/// `name` stands for the type's name when given (a combined chart shows its group's).
[[nodiscard]] std::string chartCaption(const Json& type, std::string_view kind, bool day, std::string_view name = {});
/// "{name}{ · field}{, unit}": the title of a band chart and the stem of the others.
[[nodiscard]] std::string chartTitle(const Json& type, std::string_view name = {});
/// The band chart's note: "полоса — 3–8,5 · пунктир — шум" in the day, "точка — среднее за день ·
/// пунктир — 3–8,5" over longer periods; empty without bounds.
[[nodiscard]] std::string bandNote(const Json& type, bool day);

/// The y domain of a band chart: from the lowest of the band low and the values, padded unless that
/// lowest is the band low, never below 0, to the highest of the band high and the values, padded;
/// pad = max(0,15 × range, 0,5).
[[nodiscard]] std::pair<double, double> bandChartDomain(const Band& band, double lowest, double highest);

/// A chart of a type (or a combined set) over the axis, `width` pixels wide (at least 280).
[[nodiscard]] std::string drawJournalChart(const JournalChart& chart, const Rows& types, const XAxis& axis,
                                           double width, const ChartTheme& theme);
/// The day's strip of what else happened: a row per group, dots and spans with their tooltips.
[[nodiscard]] std::string drawWhatHappened(std::span<const ChartRecord* const> records, const Rows& types,
                                           const XAxis& axis, double width, const ChartTheme& theme);

}  // namespace velun
