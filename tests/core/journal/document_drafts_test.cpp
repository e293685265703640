/*
 * Checks the label of a saved draft against a fixed current time, with the time zone pinned so
 * that "today" means the same day on any machine.
 */
#include "core/journal/document_drafts.hpp"

#include <gtest/gtest.h>

#include "core/common/time.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

TEST(DocumentDrafts, TheLabelNamesTheDayOnlyWhenItIsNotToday) {
  testing::ScopedTimeZone zone{testing::kMoscow};
  // Half an hour past midnight, so a draft only 31 minutes old already belongs to yesterday, and
  // 21:20 UTC is 00:20 today.
  const TimePoint now = *parseIsoTime("2027-01-05T00:30:00+03:00");
  struct Case {
    const char* what;
    const char* savedAt;
    const char* label;
  };
  const Case cases[] = {
      {"today", "2027-01-05T00:10:00.000+03:00", "Черновик от 00:10"},
      {"just before midnight", "2027-01-04T23:59:00.000+03:00", "Черновик от 4 янв., 23:59"},
      {"written in another zone, read as local time", "2027-01-04T21:20:00.000Z", "Черновик от 00:20"},
      {"last year", "2026-12-31T23:00:00.000+03:00", "Черновик от 31 дек. 2026 г., 23:00"},
      {"no time", "", "Черновик"},
  };
  for (const Case& c : cases) EXPECT_EQ(draftLabel(c.savedAt, now), c.label) << c.what;
}

}  // namespace
}  // namespace velun
