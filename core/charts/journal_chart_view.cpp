/*
 * Builds the journal page's charts as JSON with a title, a note and an SVG for each. The query's
 * period and anchor give the time range, the events in it become ChartRecords that point to their
 * type by index, and journalCharts arranges these into charts for drawing. Types, profile and
 * events are all read inside one readSnapshot call. Tooltip lines are prepared for a single day
 * only.
 */
#include "core/charts/journal_chart_view.hpp"

#include <optional>

#include "core/charts/journal_charts.hpp"
#include "core/common/json_read.hpp"
#include "core/journal/type_rows.hpp"
#include "core/common/text_map.hpp"
#include "core/common/time.hpp"
#include "core/journal/event_line.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/journal_period.hpp"
#include "core/journal/types.hpp"
#include "core/storage/profiles.hpp"

namespace velun {
namespace {

// Positions in the select list below, so the two must change together. Those from kData on are
// selected for a single day only.
enum Column { kAt, kAtFrom, kTypeId, kValue, kData, kAmount, kAmountUnit, kItemName };

}  // namespace

Json journalChartsView(const Repository& repo, const JournalQuery& query, double width, TimePoint now) {
  return repo.db().readSnapshot([&] {
    const JournalPeriod range = journalPeriod(query.period, query.anchor, now);
    const bool day = range.period == "day";
    // The shared pointer is held to the end because `types` and the rows taken from it refer into
    // what it owns.
    const std::shared_ptr<const Rows> type_rows = sharedTypes(repo);
    const Rows& types = *type_rows;
    const auto profile = currentProfile(repo);
    const std::string main_chart = profile ? textOf(*profile, "main_chart") : std::string();

    TextMap<size_t> index;
    std::vector<bool> shown(types.size());
    for (size_t n = 0; n < types.size(); ++n) {
      index.emplace(textOf(types[n], "id"), n);
      // Without a group filter the type's own in_all flag decides; with one, only membership in
      // that group counts.
      shown[n] = query.group.empty() ? flagOf(types[n], "in_all") : typeGroup(types[n]) == query.group;
    }
    // Record lines are tooltips of the day's marks only; longer periods are drawn per day.
    std::vector<std::optional<EventLineFormat>> lines(types.size());
    if (day) {
      for (size_t n = 0; n < types.size(); ++n) lines[n].emplace(types[n]);
    }
    std::vector<ChartRecord> records;
    const bool with_test = query.showTest || repo.testMode();
    const std::string columns = day ? "e.at, e.at_from, e.type_id, e.value, e.data, e.amount, e.amount_unit, i.name"
                                    : "e.at, e.at_from, e.type_id, e.value";
    eachEvent(repo, columns, localIsoTime(range.from), localIsoTime(range.to), with_test,
              [&](const ColumnReader& row) {
                const auto type = index.find(row.text(kTypeId));
                // Events whose type is not among the rows, or whose time cannot be parsed, are
                // left out of the charts without failing the page.
                if (type == index.end()) return;
                const auto at = parseIsoTime(row.text(kAt));
                if (!at) return;
                ChartRecord record{.at = *at, .value = row.number(kValue), .type = type->second,
                                   .shown = shown[type->second]};
                if (!row.isNull(kAtFrom)) record.from = parseIsoTime(row.text(kAtFrom));
                if (day) {
                  const Json data = parseJsonOr(row.text(kData), Json::object());
                  const Json amount = row.value(kAmount), value = row.value(kValue);
                  // The formatter exists only when `day` is set, which this branch has checked;
                  // for longer periods the optional is empty.
                  record.line = lines[type->second]->line(
                      {data, row.text(kItemName), amount, row.text(kAmountUnit), value});
                }
                records.push_back(std::move(record));
              });

    const XAxis axis = journalXAxis(range.period, range.from, range.to);
    const ChartTheme theme = journalTheme();
    Json charts = Json::array();
    for (const JournalChart& chart :
         journalCharts({types, main_chart, query.group, day, records})) {
      const Json& type = types.at(chart.type);
      // The strip covers several types, so it keeps its own name and takes no caption from a type.
      std::string title = chart.strip ? chart.name : chartCaption(type, chart.kind, day, chart.name);
      const std::string note = chart.kind == "band" ? bandNote(type, day) : std::string();
      charts.push_back({{"title", std::move(title)},
                        {"note", note},
                        {"svg", drawJournalChart(chart, types, axis, width, theme)}});
    }
    return Json{{"charts", std::move(charts)}};
  });
}

}  // namespace velun
