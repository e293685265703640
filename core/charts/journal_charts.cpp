/*
 * Chooses which charts a journal period shows and words their axis ticks, captions and notes.
 * journalCharts groups the period's records by type, asks chartKind what form each group takes and
 * returns descriptions without drawing them. Those descriptions hold pointers into the input's
 * record vector, so that vector must stay alive and unchanged while they are in use. Ticks and
 * wording are worked out separately from the type definitions, the period and the day flag.
 */
#include "core/charts/journal_charts.hpp"

#include <algorithm>

#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/chart_kind.hpp"
#include "core/journal/journal_period.hpp"
#include "core/journal/significance.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

// Halves the distance to the next local midnight instead of adding 12 hours, so a day of 23 or 25
// hours at a clock change still gets its true centre. Expects `day` to be the start of a day.
TimePoint middleOf(TimePoint day) {
  const TimePoint next = localTimeOnDay(day, 0, 0, 1);
  return day + (next - day) / 2;
}

std::string twoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// Reduces each record to whether it has a value and a span start: the choice of kind gets
// presence, not numbers.
std::vector<KindProbe> probesOf(const std::vector<const ChartRecord*>& records) {
  std::vector<KindProbe> probes;
  probes.reserve(records.size());
  for (const ChartRecord* record : records) probes.push_back({record->value.has_value(), record->from.has_value()});
  return probes;
}

// Empty when the type has no such main field, which lets chartTitle leave that part out.
std::string mainFieldText(const Json& type, const char* key) {
  const Json* field = findField(type, textOf(type, "main_field"));
  return field ? textOf(*field, key) : std::string();
}

}  // namespace

XAxis journalXAxis(std::string_view period, TimePoint from, TimePoint to) {
  XAxis axis{from, to, period == "day", {}};
  const long days = calendarDaysBetween(from, to);
  if (period == "day") {
    // Each tick is asked for by local hour, so "08" stands at eight on the clock even after a
    // clock change; the last tick is "20".
    for (int hour = 0; hour < 24; hour += 4) axis.ticks.emplace_back(localTimeOnDay(from, hour, 0), twoDigits(hour));
  } else if (period == "week") {
    for (long n = 0; n < days; ++n) {
      const TimePoint day = localTimeOnDay(from, 0, 0, static_cast<int>(n));
      const std::string label = shortDayLabel(day);  // "ср, 05.03"
      // Going through a number drops the leading zero: "ср, 05.03" becomes "ср 5".
      const int day_of_month = std::stoi(localDate(day).substr(8, 2));
      axis.ticks.emplace_back(middleOf(day), label.substr(0, label.find(',')) + " " + std::to_string(day_of_month));
    }
  } else if (period == "month") {
    for (int n = 0; n < 6; ++n) {
      // Multiplying before dividing spreads the rounding over the month: 28 days give offsets 0,
      // 4, 9, 14, 18, 23, and 31 days give 0, 5, 10, 15, 20, 25.
      const TimePoint day = localTimeOnDay(from, 0, 0, static_cast<int>(n * days / 6));
      axis.ticks.emplace_back(middleOf(day), dayMonth(day));
    }
  } else {
    // The first day of each month in the range: six for half a year, twelve for a year.
    for (long n = 0; n < days; ++n) {
      const TimePoint day = localTimeOnDay(from, 0, 0, static_cast<int>(n));
      if (localDate(day).ends_with("-01")) axis.ticks.emplace_back(day, shortMonthName(day));
    }
  }
  return axis;
}

std::vector<JournalChart> journalCharts(const JournalChartsInput& input) {
  const Rows& types = input.types;
  std::vector<std::vector<const ChartRecord*>> by_type(types.size());
  for (const ChartRecord& record : input.records) {
    // The type is an index into `types`; the check keeps a record with an index past the list from
    // writing out of bounds.
    if (record.type < types.size()) by_type[record.type].push_back(&record);
  }
  std::vector<JournalChart> charts;
  auto add_type_chart = [&](size_t type) {
    if (by_type[type].empty()) return;
    std::string kind = chartKind(types[type], probesOf(by_type[type]));
    if (kind == "none") return;
    charts.push_back({false, type, textOf(types[type], "name"), std::move(kind), by_type[type]});
  };

  if (input.group.empty()) {
    std::optional<size_t> main;
    for (size_t n = 0; n < types.size() && !main; ++n) {
      if (!input.mainChart.empty() && textOf(types[n], "code") == input.mainChart) main = n;
    }
    // Reached without a match when no main chart is set or its code is not among the types: the
    // first type with a band bound is taken.
    for (size_t n = 0; n < types.size() && !main; ++n) {
      if (bandOf(types[n]).any()) main = n;
    }
    if (main) add_type_chart(*main);
    if (input.day) {
      JournalChart strip{true, 0, "Что было", "strip", {}};
      for (const ChartRecord& record : input.records) {
        if (record.shown && (!main || record.type != *main)) strip.records.push_back(&record);
      }
      if (!strip.records.empty()) charts.push_back(std::move(strip));
    }
    return charts;
  }

  std::vector<size_t> members, combined;
  for (size_t n = 0; n < types.size(); ++n) {
    if (typeGroup(types[n]) == input.group) members.push_back(n);
  }
  for (size_t type : members) {
    if (!flagOf(types[type], "combine")) continue;
    // The first combinable type sets the main field for the set; one with another main field stays
    // out and gets its own chart below.
    if (combined.empty() || textOf(types[type], "main_field") == textOf(types[combined[0]], "main_field")) {
      combined.push_back(type);
    }
  }
  // One type alone is not a combination: it is drawn under its own name, not the group's.
  if (combined.size() < 2) combined.clear();
  if (!combined.empty()) {
    JournalChart chart{false, combined[0], std::string(input.group), "", {}};
    for (size_t type : combined) chart.records.insert(chart.records.end(), by_type[type].begin(), by_type[type].end());
    // The records were appended type after type, so time order has to be restored; at equal times
    // the stable sort keeps the order of the types.
    std::stable_sort(chart.records.begin(), chart.records.end(),
                     [](const ChartRecord* a, const ChartRecord* b) { return a->at < b->at; });
    chart.kind = chartKind(types[combined[0]], probesOf(chart.records));
    if (!chart.records.empty() && chart.kind != "none") charts.push_back(std::move(chart));
  }
  for (size_t type : members) {
    if (std::find(combined.begin(), combined.end(), type) == combined.end()) add_type_chart(type);
  }
  return charts;
}

std::string chartTitle(const Json& type, std::string_view name) {
  const std::string shown = name.empty() ? textOf(type, "name") : std::string(name);
  const std::string field = toLowerText(mainFieldText(type, "name"));
  const std::string unit = mainFieldText(type, "unit");
  std::string title = shown;
  // "Баллы нагрузки" in "балл" says nothing the unit does not.
  if (!field.empty() && field != toLowerText(shown) && (unit.empty() || !field.starts_with(toLowerText(unit)))) {
    title += " · " + field;
  }
  if (!unit.empty()) title += ", " + unit;
  return title;
}

std::string chartCaption(const Json& type, std::string_view kind, bool day, std::string_view name) {
  const std::string shown = name.empty() ? textOf(type, "name") : std::string(name);
  if (kind == "spans") {
    if (day) return shown;
    // Spans without a numeric main field are summed up by their length, hence hours in place of
    // the field and unit.
    return hasNumericMainField(type) ? chartTitle(type, name) + " за день" : shown + ", часов за день";
  }
  if (kind == "marks") return day ? shown : shown + ", записей за день";
  if (kind == "bars") return chartTitle(type, name) + (day ? "" : " за день");
  if (kind == "line") return chartTitle(type, name) + (day ? "" : " · среднее за день, штрих — от мин до макс");
  return chartTitle(type, name);
}

std::string bandNote(const Json& type, bool day) {
  const Band band = bandOf(type);
  std::string range;
  if (band.low && band.high) {
    range = formatNumber(*band.low, 2) + "–" + formatNumber(*band.high, 2);
  } else if (band.low) {
    range = "от " + formatNumber(*band.low, 2);
  } else if (band.high) {
    range = "до " + formatNumber(*band.high, 2);
  } else {
    return {};
  }
  if (!day) return "точка — среднее за день · пунктир — " + range;
  // The noise threshold is mentioned in the day period only; over longer ones the dashed line
  // stands for the band's bounds.
  return "полоса — " + range + (hasThreshold(type) ? " · пунктир — шум" : "");
}

}  // namespace velun
