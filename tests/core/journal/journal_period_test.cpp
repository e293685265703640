/*
 * Checks the date ranges behind the journal's period switch and the stepping between them.
 * journalPeriod turns a period name and an anchor day into bounds, a label and a flag for going
 * forward, while stepAnchor moves the anchor by one period. Each test sets its own time zone
 * first, because day bounds are local midnights.
 */
#include "core/journal/journal_period.hpp"

#include <gtest/gtest.h>

#include "core/common/time.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

TimePoint at(const char* iso) { return *parseIsoTime(iso); }

TEST(JournalPeriod, RangesEndWithTheAnchorDay) {
  testing::ScopedTimeZone zone(testing::kMoscow);
  const TimePoint now = at("2025-03-05T12:00:00+03:00");  // a Wednesday
  struct Case {
    const char* period;
    const char* anchor;
    const char* from;
    const char* to;
    const char* label;
    bool forward;
  };
  // The upper bound is the midnight after the anchor day, and the lower one lies one period before
  // it: for the half-year, 6 March 2025 less six months is 6 September 2024. Labels show the
  // anchor day itself as the end. These times carry no offset and are read in the zone set above.
  const Case cases[] = {
      {"day", "2025-03-05T12:00", "2025-03-05T00:00", "2025-03-06T00:00", "ср, 05.03", false},
      {"day", "2025-03-04T00:00", "2025-03-04T00:00", "2025-03-05T00:00", "вт, 04.03", true},
      // Anchor Wednesday: Thursday of the previous week to Wednesday inclusive.
      {"week", "2025-03-05T00:00", "2025-02-27T00:00", "2025-03-06T00:00", "27.02 – 05.03", false},
      {"month", "2025-03-05T00:00", "2025-02-06T00:00", "2025-03-06T00:00", "06.02 – 05.03", false},
      {"half", "2025-03-05T00:00", "2024-09-06T00:00", "2025-03-06T00:00", "6 сент. 2024 г. – 5 мар. 2025 г.", false},
      {"year", "2024-12-31T00:00", "2024-01-01T00:00", "2025-01-01T00:00", "1 янв. – 31 дек. 2024 г.", true},
  };
  for (const auto& c : cases) {
    JournalPeriod range = journalPeriod(c.period, at(c.anchor), now);
    EXPECT_EQ(range.from, at(c.from)) << c.period << " " << c.anchor;
    EXPECT_EQ(range.to, at(c.to)) << c.period << " " << c.anchor;
    EXPECT_EQ(range.label, c.label) << c.period << " " << c.anchor;
    EXPECT_EQ(range.canGoForward, c.forward) << c.period << " " << c.anchor;
  }
}

TEST(JournalPeriod, StepsNeverGoPastToday) {
  testing::ScopedTimeZone zone(testing::kNewYork);
  const TimePoint now = at("2025-03-05T12:00:00-05:00");
  const TimePoint today = at("2025-03-05T00:00:00-05:00");
  EXPECT_EQ(stepAnchor("week", today, -1, now), at("2025-02-26T00:00:00-05:00"));
  const TimePoint back = stepAnchor("half", today, -1, now);
  EXPECT_EQ(back, at("2024-09-05T00:00:00-04:00"));
  EXPECT_EQ(stepAnchor("half", back, +1, now), today);
  EXPECT_EQ(stepAnchor("day", today, +1, now), today);
  // Across the DST change a day is still a calendar day.
  EXPECT_EQ(stepAnchor("day", at("2025-03-10T00:00:00-04:00"), -1, now), at("2025-03-09T00:00:00-05:00"));
}

}  // namespace
}  // namespace velun
