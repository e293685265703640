/*
 * Checks parsing and formatting of times against zones set for the length of a scope, so results
 * do not depend on the machine. Times without an offset are read as local, which means the zone
 * must be in place before any such text is parsed. Most cases compare instants or their UTC text;
 * the label tests compare the local wall clock. The zones differ in sign and in daylight saving to
 * expose errors in either.
 */
#include "core/common/time.hpp"

#include <gtest/gtest.h>

#include "support/time_zone.hpp"

namespace velun {
namespace {

using testing::ScopedTimeZone;

TimePoint at(const char* iso) { return *parseIsoTime(iso); }

TEST(LocalIsoTime, FormatsWallClockWithOffsetInBothHemispheres) {
  struct Case {
    const char* zone;
    const char* utc;
    const char* expected;
  };
  // The second case crosses a year: 22:30:59 UTC plus three hours is 01:30:59 on 1 January. New
  // York is at -05:00 in January and -04:00 in July, so the offset must come from the date itself.
  const Case cases[] = {
      {testing::kMoscow, "2025-03-01T05:05:00.000Z", "2025-03-01T08:05:00.000+03:00"},
      {testing::kMoscow, "2025-12-31T22:30:59.123Z", "2026-01-01T01:30:59.123+03:00"},
      {testing::kNewYork, "2025-01-15T04:00:00.007Z", "2025-01-14T23:00:00.007-05:00"},
      {testing::kNewYork, "2025-07-01T12:00:00.000Z", "2025-07-01T08:00:00.000-04:00"},
      {"UTC0", "2025-07-01T12:00:00.000Z", "2025-07-01T12:00:00.000+00:00"},
  };
  for (const auto& c : cases) {
    ScopedTimeZone tz(c.zone);
    EXPECT_EQ(localIsoTime(at(c.utc)), c.expected) << c.zone << " " << c.utc;
  }
}

TEST(ParseIsoTime, AcceptsTheFormsStoredTimesTake) {
  ScopedTimeZone tz(testing::kMoscow);
  // Offset, Z, local without offset and a bare date all land on the same instant.
  EXPECT_EQ(at("2025-03-01T08:05:00.000+03:00"), at("2025-03-01T05:05:00Z"));
  EXPECT_EQ(at("2025-03-01T08:05"), at("2025-03-01T05:05:00.000Z"));
  EXPECT_EQ(at("2025-03-01 08:05:00"), at("2025-03-01T05:05:00Z"));
  // A bare date means local midnight, which in Moscow is 21:00 UTC the day before.
  EXPECT_EQ(at("2025-03-01"), at("2025-02-28T21:00:00Z"));
  EXPECT_EQ(utcIsoTime(at("2025-03-01T08:05:00.5+0300")), "2025-03-01T05:05:00.500Z");
  // 30 February has the right shape but does not exist; the single-digit fields and the trailing
  // letter break the shape.
  for (const char* bad : {"", "вчера", "2025-02-30", "2025-3-1", "2025-03-01T8:05", "2025-03-01T08:05x"}) {
    EXPECT_FALSE(parseIsoTime(bad).has_value()) << bad;
  }
}

TEST(ParseIsoTime, TheStoredShapeReadsAtItsPlacesAsAnyOther) {
  struct Case {
    const char* stored;
    const char* utc;  // "" when it must not read
  };
  const Case cases[] = {
      {"2025-03-01T08:05:00.123+03:00", "2025-03-01T05:05:00.123Z"},
      {"2025-01-14T23:00:00.007-05:00", "2025-01-15T04:00:00.007Z"},
      {"2024-02-29T00:00:00.000+00:00", "2024-02-29T00:00:00.000Z"},
      {"2024-12-31T24:00:00.000+00:00", "2025-01-01T00:00:00.000Z"},  // past the fixed reading's range
      {"2025-02-29T00:00:00.000+00:00", ""},
      {"2025-03-01T08:05:00.12x+03:00", ""},
      {"2025-03-01T08:05:00.000+03;00", ""},
      {"2025-03-01T08:65:00.000+03:00", ""},
  };
  for (const auto& c : cases) {
    const auto read = parseIsoTime(c.stored);
    if (*c.utc == '\0') {
      EXPECT_FALSE(read.has_value()) << c.stored;
    } else {
      EXPECT_EQ(read ? utcIsoTime(*read) : "нет", c.utc) << c.stored;
    }
  }
}

// Stored times are compared as text, so the floor must not sort after any spelling of the instant.
// All three texts mean 20:00 UTC on 28 February, and the one at -12:00 sorts lowest.
TEST(TextFloor, EveryOffsetOfTheInstantSortsAtOrAfterIt) {
  const char* const stored[] = {"2025-03-01T10:00:00.000+14:00", "2025-02-28T08:00:00.000-12:00",
                                "2025-02-28T20:00:00.000Z"};
  // POSIX zone strings count westwards, so "KIR-14" is UTC+14 and "BAK+12" is UTC-12.
  for (const char* zone : {"KIR-14", "BAK+12", testing::kMoscow}) {
    ScopedTimeZone tz(zone);
    for (const char* text : stored) EXPECT_LE(textFloor(at(text)), std::string(text)) << zone << " " << text;
  }
}

TEST(DayLabel, NamesWeekdayNearDaysAndForeignYears) {
  ScopedTimeZone tz(testing::kNewYork);
  const TimePoint now = at("2025-03-05T12:00:00-05:00");  // a Wednesday
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"2025-03-05T08:05:00-05:00", "ср 05.03 (сегодня) 08:05"},
      {"2025-03-04T23:59:00-05:00", "вт 04.03 (вчера) 23:59"},
      {"2025-03-06T00:00:00-05:00", "чт 06.03 (завтра) 00:00"},
      {"2025-03-02T10:00:00-05:00", "вс 02.03 10:00"},
      {"2024-12-31T10:00:00-05:00", "вт 31.12.2024 10:00"},
      // Stored in another offset: shown in local time, so 01:30 UTC is the previous local day.
      {"2025-03-05T01:30:00Z", "вт 04.03 (вчера) 20:30"},
      {"не время", ""},
  };
  // Near days go by the calendar, not by 24 hours: 23:59 on the 4th is only about twelve hours
  // before now, yet it is yesterday.
  for (const auto& c : cases) EXPECT_EQ(dayLabel(c.input, now), c.expected) << c.input;
}

TEST(ClockTimeAndEndOfDay, FollowLocalTime) {
  {
    ScopedTimeZone tz(testing::kMoscow);
    EXPECT_EQ(clockTime("2025-03-01T05:05:00Z"), "08:05");
    EXPECT_EQ(clockTime("утро"), "");
    EXPECT_EQ(endOfDayStamp("2025-03-01"), "2025-03-01T23:59:00.000+03:00");
    // Only the leading date counts; the time and words after it are ignored.
    EXPECT_EQ(endOfDayStamp("2025-03-01T08:00 и дальше"), "2025-03-01T23:59:00.000+03:00");
    EXPECT_FALSE(endOfDayStamp("01.03.2025").has_value());
  }
  ScopedTimeZone tz(testing::kNewYork);
  // The day DST starts: 23:59 is already summer time.
  EXPECT_EQ(endOfDayStamp("2025-03-09"), "2025-03-09T23:59:00.000-04:00");
  // The instants are 24.5 hours apart, but the local dates are the 8th and the 10th, hence 2.
  EXPECT_EQ(calendarDaysBetween(at("2025-03-08T23:00:00-05:00"), at("2025-03-10T00:30:00-04:00")), 2);
}

}  // namespace
}  // namespace velun
