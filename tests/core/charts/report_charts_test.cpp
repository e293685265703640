/*
 * Renders each chart to an SVG string and checks it by searching for fragments: a label written as
 * ">text<" must be the entire content of an element. The three tests cover the glucose curve over
 * a day and over a week, the rises of episodes, and charts built from query rows with a column
 * specification. An empty string is the agreed result when there is nothing to draw. Tests that
 * deal with dates fix the time zone first, because labels are in local time.
 */
#include "core/charts/report_charts.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/common/time.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

// Dereferences the parse result unchecked, so pass only literals that are known to parse.
TimePoint at(const char* iso) { return *parseIsoTime(iso); }

bool has(const std::string& svg, std::string_view part) { return svg.find(part) != std::string::npos; }

TEST(ReportCharts, TheDayCurveLabelsHoursAndValuesOnlyOverADay) {
  testing::ScopedTimeZone zone(testing::kMoscow);
  const std::vector<CurveReading> readings = {{at("2025-03-05T07:40:00+03:00"), 5.6},
                                              {at("2025-03-05T09:05:00+03:00"), 8.25}};
  const std::vector<MealMarker> meals = {{at("2025-03-05T08:00:00+03:00"), 1}};
  const std::string day =
      dayCurveChart(at("2025-03-05T00:00:00+03:00"), at("2025-03-06T00:00:00+03:00"), readings, meals, 600);
  for (const char* label : {">00:00<", ">03:00<", ">21:00<", ">5,6<", ">8,25<", ">ммоль/л<", ">1<"}) {
    EXPECT_TRUE(has(day, label)) << label;
  }
  EXPECT_TRUE(has(day, "stroke-dasharray:3 3")) << "the meal's rule";
  EXPECT_TRUE(has(day, ">12<")) << "y runs to 12 at least";

  // The same readings over seven days: ticks turn from hours into day.month, so 27 February reads
  // 27.2, and the value labels go.
  const std::string week =
      dayCurveChart(at("2025-02-27T00:00:00+03:00"), at("2025-03-06T00:00:00+03:00"), readings, meals, 600);
  EXPECT_TRUE(has(week, ">27.2<"));
  EXPECT_TRUE(has(week, ">5.3<"));
  EXPECT_FALSE(has(week, ">5,6<")) << "no values over a week";
  EXPECT_FALSE(has(week, ":00<"));
}

TEST(ReportCharts, RisesAreColouredByCleannessAndAbsentWithoutRises) {
  const Json product = Json::parse(R"({"settings": {"windows": {"points": [
      {"key": "p30", "label": "+30"}, {"key": "p60", "label": "+60"}]}},
    "episodes": [{"deltas": {"p30": 1.2, "p60": null}, "peak": 2.5, "clean": true},
                 {"deltas": {"p30": -0.4, "p60": 0.8}, "peak": null, "clean": false}]})");
  const std::string svg = risesChart(product, 500);
  for (const char* part : {">+30<", ">+60<", ">пик<", ">без помех<", ">с помехами<", ">прирост, ммоль/л<",
                           "эпизод 1: +2,5", "эпизод 2: -0,4"}) {
    EXPECT_TRUE(has(svg, part)) << part;
  }
  // With no deltas and a null peak no bar is left, so the result is empty text, not an empty
  // frame.
  EXPECT_EQ(risesChart(Json::parse(R"({"episodes": [{"deltas": {}, "peak": null, "clean": true}]})"), 500), "");
}

TEST(ReportCharts, QueryChartsReadDatesAndNeedRowsAndColumns) {
  testing::ScopedTimeZone zone(testing::kMoscow);
  // The rows are out of date order and mix a number, a decimal-comma string and a null.
  const Json rows = Json::parse(R"([{"day": "2025-03-01", "n": 3}, {"day": "2025-03-03", "n": "4,5"},
                                    {"day": "2025-03-02", "n": null}])");
  const std::string line = queryChart(rows, {{"x", "day"}, {"y", "n"}}, 500);
  EXPECT_TRUE(has(line, ">1.3<"));
  EXPECT_TRUE(has(line, ">n<")) << "the y column names the axis";
  EXPECT_TRUE(has(line, "<path style=\"fill:none;stroke:#2a9d8f"));
  EXPECT_TRUE(has(queryChart(rows, {{"mark", "bar"}, {"x", "day"}, {"y", "n"}}, 500), "<rect"));
  EXPECT_EQ(queryChart(Json::array(), {{"x", "day"}, {"y", "n"}}, 500), "");
  EXPECT_EQ(queryChart(rows, {{"x", "day"}}, 500), "");
  // Cell text goes into the markup, so it must arrive escaped and never as a tag.
  const Json named = Json::parse(R"([{"who": "<b>", "n": 1}])");
  const std::string escaped = queryChart(named, {{"mark", "dot"}, {"x", "who"}, {"y", "n"}}, 500);
  EXPECT_TRUE(has(escaped, "&lt;b&gt;"));
  EXPECT_FALSE(has(escaped, "<b>"));
}

}  // namespace
}  // namespace velun
