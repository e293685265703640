/*
 * Checks how event times are understood and how events are stored, corrected, listed and deleted.
 * The time tests fix the time zone and pass "now" or the end of a span as an argument, so they do
 * not depend on the machine's clock. The storage tests write through insertEvent and read through
 * listEvents, with direct SQL where the listing hides what has to be checked, such as deleted
 * rows. Corrections form a chain through "supersedes", and its last version stands for the whole.
 */
#include <gtest/gtest.h>

#include "core/journal/event_time.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// Dereferences the parsed time unchecked, so it takes valid ISO text only.
TimePoint at(const char* iso) { return *parseIsoTime(iso); }

std::string typeId(const Repository& repo, const char* code) {
  return repo.db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = ?", {repo.profileId(), code});
}

TEST(EventTime, PlacesTimesOfDayAndRefusesTheFuture) {
  // Times of day are read in the local zone, so this object has to live until the end of the test.
  testing::ScopedTimeZone zone(testing::kMoscow);
  const TimePoint now = at("2025-03-05T00:05:00+03:00");
  struct Case {
    Json input;
    const char* at;      // expected stored time, or null when refused
    const char* error;   // expected refusal
  };
  // At 00:05, a time of day more than ten minutes ahead is taken as yesterday's: "00.16" is eleven
  // minutes ahead and moves to 4 March. A full date is never moved, so 09:00 on the 5th is
  // refused. A UTC time is stored with the local offset, which turns 21:00Z into midnight of the
  // 5th.
  const Case cases[] = {
      {nullptr, "2025-03-05T00:05:00.000+03:00", ""},
      {"23:50", "2025-03-04T23:50:00.000+03:00", ""},
      {"00:15", "2025-03-05T00:15:00.000+03:00", ""},  // exactly 10 minutes ahead is allowed
      {"00.16", "2025-03-04T00:16:00.000+03:00", ""},
      {"7:30", "2025-03-04T07:30:00.000+03:00", ""},
      {"2025-03-04T21:00:00Z", "2025-03-05T00:00:00.000+03:00", ""},
      {"вчера вечером", nullptr, "не понял время «вчера вечером»"},
      {"2025-03-05T09:00:00+03:00", nullptr,
       "время 09:00 ещё не наступило (сейчас 00:05) — событие из будущего не записывается"},
  };
  for (const auto& c : cases) {
    EventTime result = resolveEventTime(c.input, now);
    if (c.at) {
      EXPECT_EQ(result.at, std::string(c.at)) << c.input;
    } else {
      EXPECT_FALSE(result.at) << c.input;
      EXPECT_EQ(result.error, c.error) << c.input;
    }
  }
  // The third argument lifts the ban on future times; the same input was refused in the table
  // above.
  EXPECT_TRUE(resolveEventTime("2025-03-05T09:00:00+03:00", now, true).at) << "history imports keep their times";
}

TEST(EventTime, SpansStartTheEveningBeforeAndLastAtMostAWeek) {
  testing::ScopedTimeZone zone(testing::kNewYork);
  const TimePoint end = at("2025-03-05T06:30:00-05:00");
  // 22:30 is later in the day than the end at 06:30, so the span began the evening before; 05:00
  // is earlier and stays on the same date.
  EXPECT_EQ(resolveSpanStart("22:30", end).at, std::string("2025-03-04T22:30:00.000-05:00"));
  EXPECT_EQ(resolveSpanStart("05:00", end).at, std::string("2025-03-05T05:00:00.000-05:00"));
  // 25 February to 5 March is eight days, one over the limit. A start after the end is refused as
  // well.
  EXPECT_EQ(resolveSpanStart("2025-02-25T06:30:00-05:00", end).error,
            "не понял начало отрезка «2025-02-25T06:30:00-05:00» (или оно позже конца, или отрезок длиннее недели)");
  EXPECT_FALSE(resolveSpanStart("2025-03-05T07:00:00-05:00", end).at) << "after the end";
}

TEST(Events, CorrectionsHideEarlierVersionsAndDeletionTakesTheWholeChain) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string glucose = typeId(repo, "glucose");
  const std::string first = insertEvent(repo, {{"type_id", glucose}, {"at", "2025-03-05T08:00:00.000+03:00"},
                                               {"data", {{"value", 6.1}}}});
  // Each version names the one directly before it, so the chain runs third, second, first, and the
  // listing has to follow it to show a single row.
  const std::string second = insertEvent(repo, {{"type_id", glucose}, {"at", "2025-03-05T08:00:00.000+03:00"},
                                                {"data", {{"value", 6.4}}}, {"supersedes", first}});
  const std::string third = insertEvent(repo, {{"type_id", glucose}, {"at", "2025-03-05T08:00:00.000+03:00"},
                                               {"data", {{"value", 6.7}}}, {"supersedes", second}});
  Rows day = listEvents(repo, "2025-03-05T00:00:00+03:00", "2025-03-06T00:00:00+03:00");
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0]["id"], third);
  EXPECT_EQ(day[0]["value"], 6.7) << "the main field's number is copied";
  EXPECT_EQ(day[0]["type_code"], "glucose");
  EXPECT_FALSE(findEventByPrefix(repo, first.substr(0, 8))) << "a superseded version is not current";

  // The newest version is passed and three rows are affected. If only that row were deleted, the
  // version before it would become current again.
  EXPECT_EQ(deleteEvent(repo, third), 3);
  EXPECT_TRUE(listEvents(repo, "2025-03-05T00:00:00+03:00", "2025-03-06T00:00:00+03:00").empty());
  // Deleted rows stay in the table with a mark, so they can be counted here although the listing
  // is empty.
  EXPECT_EQ(repo.db().scalar("SELECT count(*) FROM events WHERE deleted = 1"), 3);
}

TEST(Events, DaysEndAtLocalMidnightWhateverOffsetATimeWasStoredWith) {
  RepoFixture f;  // Moscow, UTC+3
  auto& repo = *f.repo;
  const std::string glucose = typeId(repo, "glucose");
  for (const char* time : {"2025-03-04T20:59:00Z", "2025-03-04T21:00:00Z", "2025-03-05T23:59:00.000+03:00",
                           "2025-03-05T21:00:00Z", "2025-03-05T15:30:00-05:00"}) {
    insertEvent(repo, {{"type_id", glucose}, {"at", time}, {"data", {{"value", 5}}}});
  }
  // The start of the range is included and the end is not: 21:00Z on the 4th is Moscow midnight
  // and belongs to the day, 21:00Z on the 5th belongs to the next. Comparing the texts would get
  // both wrong, so instants are compared. The stored texts come back with the offsets they were
  // written with.
  Rows day = listEvents(repo, "2025-03-05T00:00:00.000+03:00", "2025-03-06T00:00:00.000+03:00");
  std::vector<std::string> times;
  for (const Row& row : day) times.push_back(row["at"]);
  // 23:59 MSK the day before and 00:00 MSK the day after stay out; 15:30 in New York is 23:30 MSK.
  EXPECT_EQ(times, (std::vector<std::string>{"2025-03-04T21:00:00Z", "2025-03-05T15:30:00-05:00",
                                             "2025-03-05T23:59:00.000+03:00"}));
}

TEST(Events, TestRecordsAreHiddenAndCounted) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string glucose = typeId(repo, "glucose");
  insertEvent(repo, {{"type_id", glucose}, {"at", "2025-03-05T08:00:00+03:00"}, {"data", {{"value", 5}}}});
  repo.setTestMode(true);
  insertEvent(repo, {{"type_id", glucose}, {"at", "2025-03-05T09:00:00+03:00"}, {"data", {{"value", 6}}}});
  // An explicit flag beats the mode, so this event is real although test mode is on. That leaves
  // two visible events and one counted as a test.
  insertEvent(repo, {{"type_id", glucose}, {"at", "2025-03-05T10:00:00+03:00"}, {"data", {{"value", 7}}},
                     {"is_test", false}});
  const char* from = "2025-03-05T00:00:00+03:00";
  const char* to = "2025-03-06T00:00:00+03:00";
  EXPECT_EQ(listEvents(repo, from, to).size(), 2u);
  EXPECT_EQ(listEvents(repo, from, to, true).size(), 3u);
  EXPECT_EQ(countTestEvents(repo, from, to), 1);
}

TEST(Events, AssumedCodesAreStoredOnceAndEmptyAsNull) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string glucose = typeId(repo, "glucose");
  // The repeated "at" is dropped and the order of first mention is kept.
  const std::string with = insertEvent(repo, {{"type_id", glucose}, {"data", {{"value", 5}}},
                                              {"assumed", {"at", "value", "at"}}, {"at_approx", true}});
  const std::string without = insertEvent(repo, {{"type_id", glucose}, {"data", {{"value", 5}}}, {"assumed", Json::array()}});
  EXPECT_EQ(repo.db().scalar("SELECT assumed FROM events WHERE id = ?", {with}), "[\"at\",\"value\"]");
  EXPECT_EQ(repo.db().scalar("SELECT at_approx FROM events WHERE id = ?", {with}), 1);
  // An empty list is stored as SQL NULL, so "nothing assumed" has one form in the table and not
  // two.
  EXPECT_TRUE(repo.db().scalar("SELECT assumed FROM events WHERE id = ?", {without}).is_null());
}

}  // namespace
}  // namespace velun
