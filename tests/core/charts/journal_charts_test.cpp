/*
 * Checks the journal's charts from stored records to SVG text. Most tests go through
 * JournalChartsTest, which saves events, asks for the view of a period and group, and counts
 * telltale fragments of the markup. Such counts rely on the exact style strings of the drawing
 * code, so restyling a line means changing them too. The domain arithmetic and one complete
 * drawing are tested without a repository.
 */
#include "core/charts/journal_charts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/charts/journal_chart_view.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/items.hpp"
#include "core/journal/type_edit.hpp"
#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// Counts matches that do not overlap. The part must not be empty: the search would then stop
// advancing and the loop would not end.
size_t countOf(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(BandChartDomain, PadsAwayFromTheBandAndNeverBelowZero) {
  struct Case {
    Band band;
    double lowest, highest, d0, d1;
  };
  // The domain covers both the readings and the band bounds, and the pad is 0.15 of that span. In
  // the second row 2 to 8.5 spans 6.5, so the pad is 0.975 and the ends are 1.025 and 9.475. In
  // the last, 4 to 10 gives a pad of 0.9.
  const Case cases[] = {
      {{3, 8.5}, 5, 9, 3, 9.9},           // the band low is lowest: no pad under it; 0,15 × 6 above
      {{3, 8.5}, 2, 7, 1.025, 9.475},     // a value under the band: padded both ways
      {{}, 0.2, 1, 0, 1.5},               // the least pad 0,5, clamped at zero
      {{std::nullopt, 10}, 4, 6, 3.1, 10.9},  // only a high bound
  };
  for (const Case& each : cases) {
    const auto [d0, d1] = bandChartDomain(each.band, each.lowest, each.highest);
    EXPECT_NEAR(d0, each.d0, 1e-9) << each.lowest << "–" << each.highest;
    EXPECT_NEAR(d1, each.d1, 1e-9) << each.lowest << "–" << each.highest;
  }
}

class JournalChartsTest : public ::testing::Test {
 protected:
  // Maps type codes to the ids of this repository, so tests can name types by code; ids.at throws
  // on a code that does not exist.
  void SetUp() override {
    for (const Json& type : loadTypes(*f.repo)) ids[type["code"]] = type["id"];
  }

  // extra is merged into the event itself, not into its data, which lets a test add item_id,
  // at_from, is_test or supersedes.
  void record(const char* code, const char* time, const Json& data, const Json& extra = Json::object()) {
    Json event = {{"type_id", ids.at(code)}, {"at", time}, {"data", data}};
    event.update(extra);
    insertEvent(*f.repo, event);
  }

  // The anchor is the fixture's clock, so "day" means 5 March and "week" takes in the days before
  // it. An empty group asks for the general view.
  Json charts(const char* period, std::string group = "", double width = 600) {
    JournalQuery query;
    query.period = period;
    query.anchor = f.clock.now();
    query.group = std::move(group);
    return journalChartsView(*f.repo, query, width, f.clock.now())["charts"];
  }

  RepoFixture f;  // 2025-03-05 09:00 MSK
  std::map<std::string, std::string> ids;
};

TEST_F(JournalChartsTest, TheDayShowsSugarWithItsBandAndWhatElseHappened) {
  record("glucose", "2025-03-05T07:00:00+03:00", {{"value", 5}});
  record("glucose", "2025-03-05T08:00:00+03:00", {{"value", 5.4}});  // within the noise of 5
  record("glucose", "2025-03-05T08:50:00+03:00", {{"value", 9}});
  // The name is markup on purpose: it ends up in the strip's SVG, where it must appear escaped and
  // not as a tag.
  const std::string item = createItem(*f.repo, ids.at("food"), "<img src=x onerror=alert(1)>")["id"];
  record("food", "2025-03-05T07:30:00+03:00", {{"carbs", 40}}, {{"item_id", item}});
  // at_from makes the record a span, which the strip labels 06:15–06:30.
  record("smoke", "2025-03-05T06:30:00+03:00", {{"value", 1}}, {{"at_from", "2025-03-05T06:15:00+03:00"}});

  const Json day = charts("day");
  // Three types were recorded but there are two charts: sugar has its own, and food and smoking
  // share the strip.
  ASSERT_EQ(day.size(), 2u) << day.dump();
  EXPECT_EQ(day[0]["title"], "Сахар · глюкоза, ммоль/л");
  EXPECT_EQ(day[0]["note"], "полоса — 3–8,5 · пунктир — шум");
  const std::string sugar = day[0]["svg"];
  EXPECT_EQ(countOf(sugar, "<circle"), 3u);
  EXPECT_EQ(countOf(sugar, "stroke-dasharray:4 4"), 1u) << "5 → 5,4 is noise, 5,4 → 9 is not";
  EXPECT_EQ(day[1]["title"], "Что было");
  const std::string strip = day[1]["svg"];
  EXPECT_NE(strip.find(">Еда<"), std::string::npos);
  EXPECT_NE(strip.find(">Курево<"), std::string::npos);
  EXPECT_NE(strip.find("<title>06:15–06:30 "), std::string::npos) << strip;
  EXPECT_NE(strip.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_EQ(strip.find("<img"), std::string::npos);

  // Over a week the points become daily means, and the note changes with them: the dashes now mark
  // the band, not noise.
  const Json week = charts("week");
  ASSERT_EQ(week.size(), 1u) << "no strip outside the day";
  EXPECT_EQ(week[0]["note"], "точка — среднее за день · пунктир — 3–8,5");

  // Asking for the group gives food a chart of its own, though in the general view it was just a
  // row of the strip.
  const Json food = charts("day", "Еда");
  ASSERT_EQ(food.size(), 1u);
  EXPECT_EQ(food[0]["title"], "Еда · углеводы, г");
  EXPECT_EQ(countOf(food[0]["svg"], "stroke-width:5"), 1u) << "one bar per record";
  EXPECT_EQ(charts("week", "Еда")[0]["title"], "Еда · углеводы, г за день");
}

TEST_F(JournalChartsTest, CombinableLoadTypesShareOneChartUntilCombineIsOff) {
  record("strength", "2025-03-05T07:00:00+03:00", {{"minutes", 20}, {"intensity", "умеренная"}});
  record("cardio", "2025-03-05T08:00:00+03:00", {{"minutes", 30}, {"intensity", "лёгкая"}});
  Json load = charts("day", "Нагрузка");
  ASSERT_EQ(load.size(), 1u) << load.dump();
  EXPECT_EQ(load[0]["title"], "Нагрузка, балл");
  // Bars are recognised by their stroke width, so two of them mean both records landed in the
  // shared chart.
  EXPECT_EQ(countOf(load[0]["svg"], "stroke-width:5"), 2u);

  // Switching combine off for one of the two types is enough to give each its own chart and title.
  updateType(*f.repo, ids.at("cardio"), {{"combine", 0}});
  load = charts("week", "Нагрузка");
  ASSERT_EQ(load.size(), 2u) << load.dump();
  EXPECT_EQ(load[0]["title"], "Силовая, балл за день");
  EXPECT_EQ(load[1]["title"], "Кардио, балл за день");
}

TEST_F(JournalChartsTest, AGapOfDaysBreaksTheLineOfDailyMeans) {
  // 1 to 3 March have no readings, so the daily means fall into two runs of two days.
  for (const char* day : {"2025-02-27", "2025-02-28", "2025-03-04", "2025-03-05"}) {
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // throughout the call.
    record("glucose", (std::string(day) + "T07:00:00+03:00").c_str(), {{"value", 6}});
  }
  const std::string week = charts("week")[0]["svg"];
  // Finds the path of the means by its style. Counting from there to the end of the element works
  // because the path data comes after the style; each "M" in it starts a new run.
  const size_t means = week.find("stroke-width:2;stroke-linecap:round");
  ASSERT_NE(means, std::string::npos) << week;
  const size_t path_end = week.find("/>", means);
  EXPECT_EQ(countOf(week.substr(means, path_end - means), "M"), 2u) << "3 days apart: two runs";
  EXPECT_EQ(countOf(week, "stroke-dasharray:3 3"), 2u) << "the band bounds";
}

TEST_F(JournalChartsTest, TheChartsFollowTheWidthAndSkipWhatIsNotCharted) {
  record("glucose", "2025-03-05T07:00:00+03:00", {{"value", 6}});
  record("lab", "2025-03-05T07:10:00+03:00", {{"value", 4.1}});
  record("glucose", "2025-03-05T07:20:00+03:00", {{"value", 12}}, {{"is_test", 1}});
  // Inserted directly because record returns nothing, and the id is needed for the correction to
  // supersede it.
  Json wrong = {{"type_id", ids.at("glucose")}, {"at", "2025-03-05T07:40:00+03:00"}, {"data", {{"value", 66}}}};
  const std::string corrected = insertEvent(*f.repo, wrong);
  record("glucose", "2025-03-05T07:40:00+03:00", {{"value", 6.6}}, {{"supersedes", corrected}});
  const std::string sugar = charts("day")[0]["svg"];
  // Four glucose readings were saved. The one of 12 is a test record and 66 was replaced by 6.6,
  // which leaves 6 and 6.6.
  EXPECT_EQ(countOf(sugar, "<circle"), 2u) << "neither the hidden test reading nor the corrected one";
  EXPECT_EQ(sugar.find(">66"), std::string::npos);
  EXPECT_NE(charts("day", "", 800)[0]["svg"].get<std::string>().find("width=\"800\""), std::string::npos);
  // A requested width of 100 is raised to 280, the least a chart is drawn at, while 800 above is
  // kept.
  EXPECT_NE(charts("day", "", 100)[0]["svg"].get<std::string>().find("width=\"280\""), std::string::npos);
  EXPECT_TRUE(charts("day", "Анализы").empty()) << "lab is never charted";
}

TEST(JournalChartDrawing, ASmallDayChartDrawsExactly) {
  // There is no RepoFixture here, so the zone is set by hand; otherwise local times would depend
  // on the machine running the test.
  testing::ScopedTimeZone zone(testing::kMoscow);
  // With threshold_rel at 0.2, the rise from 5 to 9 is 80 percent and counts as significant.
  const Rows types = {Json::parse(R"({"code": "glucose", "name": "Сахар", "main_field": "value", "aggregate": "none",
    "threshold_rel": 0.2, "band_low": 3, "band_high": 8.5,
    "fields": [{"code": "value", "name": "Глюкоза", "kind": "number", "unit": "ммоль/л"}]})")};
  const TimePoint from = *parseIsoTime("2025-03-05T00:00:00+03:00"), to = *parseIsoTime("2025-03-06T00:00:00+03:00");
  // The chart below keeps pointers into this vector, so it must not grow or go away before the
  // drawing is done.
  std::vector<ChartRecord> records = {
      {.at = *parseIsoTime("2025-03-05T06:00:00+03:00"), .value = 5, .type = 0, .line = "5 ммоль/л"},
      {.at = *parseIsoTime("2025-03-05T12:00:00+03:00"), .value = 9, .type = 0, .line = "9 ммоль/л"},
  };
  const JournalChart chart{false, 0, "Сахар", "band", {&records[0], &records[1]}};
  const std::string svg = drawJournalChart(chart, types, journalXAxis("day", from, to), 280, journalTheme());
  // 5 at 06:00 and 9 at 12:00 over the band 3–8,5: y runs 3 to 9,9, a solid segment (the rise is significant).
  std::ifstream file(std::string(VELUN_TESTS_DIR) + "/core/charts/golden/day_band_chart.svg");
  // Read whole and compared byte for byte, with no newline trimmed, so the golden file must end
  // exactly as the drawing does.
  const std::string expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(svg, expected);
}

}  // namespace
}  // namespace velun
