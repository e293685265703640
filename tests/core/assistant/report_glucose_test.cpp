/*
 * Computes blood glucose figures from plain readings over a period and renders them as HTML. Too
 * few readings, a one-day period or a unit that isn't a sugar unit gives no result, while too few
 * days with readings leaves out just the GMI.
 */
#include "core/assistant/report_glucose.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/common/time.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

TEST(GlucoseStats, RangeVariabilityAndGmiOverThePeriod) {
  testing::ScopedTimeZone zone(testing::kMoscow);
  const TimePoint from = *parseIsoTime("2025-03-01T00:00:00+03:00");
  const std::vector<double> values = {5, 6, 7, 8, 9, 10, 11, 3.5, 6, 7, 8, 5, 6, 7};  // one a day, 3,9 and 10 inclusive
  std::vector<GlucoseReading> readings;
  // One reading at 8:00 local time on each day, so the count of days equals the count of readings.
  for (size_t n = 0; n < values.size(); ++n) readings.push_back({from + std::chrono::hours(24 * n + 8), values[n]});
  const TimePoint two_weeks = from + std::chrono::hours(24 * 14);

  const auto stats = glucoseStats(readings, "ммоль/л", from, two_weeks);
  ASSERT_TRUE(stats);
  // 3.5 is below and 11 above, which leaves 12 of 14, or 85.7 %. The deviation divides by n - 1,
  // and cv is taken before rounding: 2.04 / 7.04 gives 29.0.
  EXPECT_EQ(*stats, Json::parse(R"({"n": 14, "days": 14, "mean": 7.0, "sd": 2.0, "cv": 29.0, "in_range": 85.7,
                                    "below": 7.1, "above": 7.1, "gmi": 6.3})"));
  const std::string html = renderGlucoseStats(*stats, "ммоль/л");
  for (const char* part : {"<h2>Сахар за период</h2>", "<b>85,7 %</b>", "ниже 7,1 % · выше 7,1 % · n=14",
                           "<b>29 %</b>", "SD 2 · среднее 7", "<b>6,3 %</b>", "за 14 дн. с замерами"}) {
    EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
  }

  // Ten readings on ten days: figures, but no GMI yet.
  const std::span<const GlucoseReading> ten(readings.data(), 10);
  const auto short_stats = glucoseStats(ten, "ммоль/л", from, two_weeks);
  ASSERT_TRUE(short_stats);
  EXPECT_TRUE((*short_stats)["gmi"].is_null());
  // The first ten values average 7.25 with a deviation of 2.30, hence 31.7 %.
  EXPECT_EQ((*short_stats)["cv"], 31.7);
  EXPECT_NE(renderGlucoseStats(*short_stats, "ммоль/л").find("нужно 14 дней с замерами, есть 10"), std::string::npos);

  EXPECT_FALSE(glucoseStats(std::span<const GlucoseReading>(readings.data(), 9), "ммоль/л", from, two_weeks))
      << "fewer than 10 readings";
  EXPECT_FALSE(glucoseStats(readings, "ммоль/л", from, from + std::chrono::hours(24))) << "a single day";
  EXPECT_FALSE(glucoseStats(readings, "балл", from, two_weeks)) << "not a sugar unit";
  std::vector<GlucoseReading> mg = readings;
  // The GMI formula works in mg/dL, so the mean must be converted for one unit and left as it is
  // for the other.
  for (GlucoseReading& reading : mg) reading.value *= 18.016;
  EXPECT_EQ((*glucoseStats(mg, "мг/дл", from, two_weeks))["gmi"], 6.3) << "the same sugar in мг/дл";
}

}  // namespace
}  // namespace velun
