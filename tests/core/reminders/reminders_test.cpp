/*
 * Drives reminders through their whole life on an in-test repository with a clock set by hand:
 * records close them, a schedule rings them, and the bell view reports what was missed and what
 * lies ahead. The fixture installs the reminder hooks first, so that a plain insertEvent can close
 * a waiting reminder. Rings land in a vector through the schedule's callback, which lets a test
 * compare exactly what sounded. The last test covers the bell form's clock field and needs no
 * repository.
 */
#include "core/reminders/reminders.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/common/errors.hpp"
#include "core/common/time.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/items.hpp"
#include "core/reminders/reminder_bell.hpp"
#include "core/reminders/reminder_schedule.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// 2025-03-05, Moscow; the clock is moved by each case.
class Reminders : public ::testing::Test, public RepoFixture {
 protected:
  // Without these hooks record() would store events and leave the waiting reminders as they were.
  Reminders() { installReminderHooks(*shared); }

  // The text must parse, since the result is dereferenced without a check.
  void at(const char* iso) { clock.set(*parseIsoTime(iso)); }

  std::string typeId(const char* code) {
    return repo->db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = ?", {repo->profileId(), code});
  }

  // Inserts an event through the same call the hooks listen to. A non-empty item name first
  // creates a new item under that type, which is how a "med:Метформин" expectation gets something
  // to match.
  std::string record(const char* code, const char* when, const std::string& item = "", bool test = false) {
    Json event = {{"type_id", typeId(code)}, {"at", when}, {"data", Json::object()}, {"is_test", test}};
    if (!item.empty()) event["item_id"] = createItem(*repo, typeId(code), item)["id"];
    return insertEvent(*repo, event);
  }

  Row row(const std::string& id) { return *getReminder(*repo, id); }

  // Filled by the schedule's callback as "title | body". Tests clear it between phases, so each
  // comparison covers one phase.
  std::vector<std::string> rang;
  ReminderSchedule schedule{[this](const ReminderNotice& notice) { rang.push_back(notice.title + " | " + notice.body); }};
};

TEST_F(Reminders, AReminderWaitingForRecordsClosesOnlyInItsWindow) {
  struct Case {
    const char* name;
    const char* record_at;
    bool closes;
  };
  // All three records are entered at 12:10 for a reminder at 10:00; the time of the record
  // decides, not the time of entry. 09:45 lies inside the window, while 09:35 and 12:05 fall
  // outside it.
  for (const Case& c : std::vector<Case>{{"15 minutes before", "2025-03-05T09:45:00.000+03:00", true},
                                         {"25 minutes before", "2025-03-05T09:35:00.000+03:00", false},
                                         {"2 hours 5 minutes after", "2025-03-05T12:05:00.000+03:00", false}}) {
    SCOPED_TRACE(c.name);
    at("2025-03-05T12:10:00.000+03:00");
    const std::string id = addReminder(*repo, {.at = "2025-03-05T10:00:00.000+03:00", .text = "сахар", .expects = "glucose"});
    record("glucose", c.record_at);
    EXPECT_EQ(row(id)["status"], c.closes ? "done" : "pending");
    // Takes the reminder out of play, so one left pending by this case cannot be closed by the
    // next case's record.
    cancelReminder(*repo, id);
  }
}

TEST_F(Reminders, ADailyReminderWaitsForEveryExpectationAndStaysDaily) {
  at("2025-03-05T08:10:00.000+03:00");
  const std::string id = addReminder(
      *repo, {.at = "2025-03-05T08:00:00.000+03:00", .text = "утро", .repeat = "daily", .expects = "glucose, med:Метформин"});
  // The first of two expectations is met: it is noted in expects_met, and the reminder goes on
  // waiting for the medicine.
  record("glucose", "2025-03-05T08:05:00.000+03:00");
  EXPECT_EQ(row(id)["expects_met"], "[\"glucose\"]");
  EXPECT_TRUE(repo->autoClosed().empty());
  // The item is called "Метформин 1000" while the expectation says "Метформин", so the names need
  // not be equal to match.
  record("med", "2025-03-05T08:06:00.000+03:00", "Метформин 1000");
  const Row done = row(id);
  // A daily reminder has no final state: meeting its last expectation empties the met list and
  // sets ack_at, and the row stays pending for the next day.
  EXPECT_EQ(done["status"], "pending");
  EXPECT_EQ(done["repeat"], "daily");
  EXPECT_TRUE(done["expects_met"].is_null());
  // The acknowledgement carries the clock's time, 08:10, not the 08:05 or 08:06 of the records.
  EXPECT_EQ(done["ack_at"], "2025-03-05T08:10:00.000+03:00");
  ASSERT_EQ(repo->autoClosed().size(), 1u);
  EXPECT_EQ(repo->autoClosed()[0]["text"], "утро");

  // A record entered for yesterday leaves today's occurrence alone; an unreadable met list counts as none.
  at("2025-03-06T08:10:00.000+03:00");
  // Puts the row into a state the normal calls do not produce here: a met list that is not JSON,
  // and no acknowledgement.
  repo->db().execute("UPDATE reminders SET expects_met = 'не json', ack_at = NULL WHERE id = ?", {id});
  record("glucose", "2025-03-04T08:05:00.000+03:00");
  record("med", "2025-03-04T08:06:00.000+03:00", "Метформин");
  // The old records did not even rewrite the broken list, so it still reads as it was planted.
  EXPECT_EQ(row(id)["expects_met"], "не json");
  // A record from the current day replaces the unreadable list with a fresh one holding just this
  // code.
  record("glucose", "2025-03-06T08:05:00.000+03:00");
  EXPECT_EQ(row(id)["expects_met"], "[\"glucose\"]");
}

TEST_F(Reminders, ATestRecordClosesOnlyTestReminders) {
  at("2025-03-05T10:00:00.000+03:00");
  const std::string normal = addReminder(*repo, {.at = "2025-03-05T10:00:00.000+03:00", .text = "обычное", .expects = "glucose"});
  // A reminder added while test mode is on is marked as a test one; the mode is switched back at
  // once so that it does not affect what follows.
  repo->setTestMode(true);
  const std::string test = addReminder(*repo, {.at = "2025-03-05T10:00:00.000+03:00", .text = "тест", .expects = "glucose"});
  repo->setTestMode(false);
  record("glucose", "2025-03-05T10:00:00.000+03:00", "", true);
  EXPECT_EQ(row(normal)["status"], "pending");
  EXPECT_EQ(row(test)["status"], "done");
  // Test mode is off now, so this one starts as an ordinary reminder and is marked as a test by
  // SQL in the next step. The earlier test reminder is already done and could not show anything
  // more.
  const std::string test2 = addReminder(*repo, {.at = "2025-03-05T10:00:00.000+03:00", .text = "тест", .expects = "glucose"});
  repo->db().execute("UPDATE reminders SET is_test = 1 WHERE id = ?", {test2});
  // The rule is one-sided: a test record leaves ordinary reminders alone, while an ordinary record
  // closes both kinds.
  record("glucose", "2025-03-05T10:01:00.000+03:00");
  EXPECT_EQ(row(normal)["status"], "done");
  EXPECT_EQ(row(test2)["status"], "done");
}

TEST_F(Reminders, PrefixesSnoozeAndTheBell) {
  at("2025-03-05T21:00:00.000+03:00");
  const std::string daily = addReminder(*repo, {.at = "2025-03-05T21:00:00.000+03:00", .text = "перед сном", .repeat = "daily"});
  EXPECT_FALSE(findReminderByPrefix(*repo, "abc"));
  EXPECT_TRUE(findReminderByPrefix(*repo, daily.substr(0, 8)));
  // Ids are rewritten by hand so that two reminders share the prefix "abcd"; generated ids could
  // not be relied on to do that.
  repo->db().execute("UPDATE reminders SET id = 'abcd1' WHERE id = ?", {daily});
  addReminder(*repo, {.at = "2025-03-06T09:00:00.000+03:00", .text = "другое"});
  repo->db().execute("UPDATE reminders SET id = 'abcd2' WHERE text = 'другое'");
  // An ambiguous prefix gives no result rather than the first match, so a command cannot hit the
  // wrong reminder.
  EXPECT_FALSE(findReminderByPrefix(*repo, "abcd")) << "two match";

  // Snoozing a daily reminder must not shift its daily hour. The row keeps 21:00 and is
  // acknowledged, and a one-off copy is made for 21:00 + 15 min = 21:15.
  snoozeReminder(*repo, "abcd1");
  const Row kept = row("abcd1");
  EXPECT_EQ(kept["at"], "2025-03-05T21:00:00.000+03:00");
  EXPECT_EQ(kept["ack_at"], "2025-03-05T21:00:00.000+03:00");
  // The copy has the same text as the daily row, so repeat = 'none' is what tells them apart.
  const auto copy = repo->db().selectOne("SELECT * FROM reminders WHERE text = 'перед сном' AND repeat = 'none'");
  ASSERT_TRUE(copy);
  EXPECT_EQ((*copy)["at"], "2025-03-05T21:15:00.000+03:00");
  EXPECT_EQ((*copy)["created_by"], "user");
}

TEST_F(Reminders, TheTickerRingsOncePerOccurrence) {
  // Closed at 08:00 and 09:00; started at 09:00.
  at("2025-03-05T09:00:00.000+03:00");
  const std::string daily = addReminder(*repo, {.at = "2025-03-05T08:00:00.000+03:00", .text = "утро", .repeat = "daily"});
  const std::string once = addReminder(*repo, {.at = "2025-03-05T08:30:00.000+03:00", .text = "таблетка"});
  // Both count as scheduled: the daily one after being moved to tomorrow, and the one-off from
  // 08:30, which is late but has not rung yet.
  EXPECT_EQ(schedule.refresh(*repo), (Json{{"scheduled", 2}, {"here", true}}));
  EXPECT_EQ(row(daily)["at"], "2025-03-06T08:00:00.000+03:00") << "the passed day is not rung late";
  EXPECT_TRUE(schedule.tick(*repo));
  // A late one-off still rings at the next tick. No device name is set yet, so the body falls back
  // to "ПК".
  EXPECT_EQ(rang, (std::vector<std::string>{"таблетка | ИИ-велунор · ПК"}));
  EXPECT_EQ(row(once)["status"], "fired");
  EXPECT_TRUE(isMissed(row(once)));
  // The skipped 08:00 occurrence never rang, so there is nothing for the person to have missed.
  EXPECT_FALSE(isMissed(row(daily)));
  ackReminder(*repo, once);
  EXPECT_FALSE(isMissed(row(once)));

  // A daily one falls due; a refresh 5 s later must leave it to the next tick.
  repo->setSetting("device_name", "Ноутбук");
  const std::string evening = addReminder(*repo, {.at = "2025-03-05T09:00:20.000+03:00", .text = "вечер", .repeat = "daily"});
  const std::string cancelled = addReminder(*repo, {.at = "2025-03-05T09:00:20.000+03:00", .text = "отменят"});
  schedule.refresh(*repo);
  // Five seconds past 09:00:20. Had the refresh moved the daily reminder to tomorrow, as it did
  // with the one an hour late, today's ring would be lost.
  at("2025-03-05T09:00:25.000+03:00");
  schedule.refresh(*repo);
  EXPECT_EQ(row(evening)["at"], "2025-03-05T09:00:20.000+03:00");
  // The refresh has already seen this reminder as pending, so the tick must respect its later
  // cancellation for the ring list below to hold.
  cancelReminder(*repo, cancelled);  // between two ticks
  rang.clear();
  // Two ticks at once ring it once.
  std::thread other([&] { schedule.tick(*repo); });
  schedule.tick(*repo);
  // The other thread writes to the same vector, so it has to finish before the list is read.
  other.join();
  EXPECT_EQ(rang, (std::vector<std::string>{"вечер | ИИ-велунор · Ноутбук"}));
  const Row rung = row(evening);
  // The next occurrence falls on the whole minute: 09:00:20 today becomes 09:00:00 tomorrow.
  // fired_at keeps the planned 09:00:20, not the 09:00:25 at which the tick ran.
  EXPECT_EQ(rung["at"], "2025-03-06T09:00:00.000+03:00");
  EXPECT_EQ(rung["fired_at"], "2025-03-05T09:00:20.000+03:00");
  // Its next time is tomorrow, yet it counts as missed, because today's ring has not been
  // acknowledged.
  EXPECT_TRUE(isMissed(rung));

  // Switching notifications off for this device leaves nothing scheduled here, although pending
  // reminders remain in the database.
  repo->setSetting("notify_here", "0");
  EXPECT_EQ(schedule.refresh(*repo), (Json{{"scheduled", 0}, {"here", false}}));
}

TEST_F(Reminders, TheBellShowsMissedAndAheadWithCoreMadeTexts) {
  at("2025-03-05T09:00:00.000+03:00");
  const std::string pill = addReminder(*repo, {.at = "2025-03-05T08:30:00.000+03:00",
                                               .text = "Выпить таблетку метформина перед завтраком"});
  // Writes the fired state directly, so the view is tested without running the ticker.
  setReminder(*repo, pill, {{"status", "fired"}, {"fired_at", "2025-03-05T08:30:00.000+03:00"}});
  const std::string morning = addReminder(*repo, {.at = "2025-03-06T08:00:00.000+03:00", .text = "утро",
                                                  .repeat = "daily", .expects = "glucose, med:Метформин, xyz"});
  // The daily reminder already points at tomorrow but rang today without an acknowledgement. It
  // therefore appears twice below, once as missed and once as ahead.
  setReminder(*repo, morning, {{"fired_at", "2025-03-05T08:00:00.000+03:00"}});
  repo->db().execute("UPDATE reminders SET expects_met = '[\"glucose\"]' WHERE id = ?", {morning});

  const Json bell = bellView(*repo, repo->now());
  // While something is missed the label counts the missed ones: the pill and the daily reminder
  // make 2.
  EXPECT_EQ(bell["label"], "Пропущено напоминаний: 2");
  EXPECT_EQ(bell["count"], 2);
  EXPECT_EQ(bell["anyMissed"], true);
  // 26 letters at most, counted as letters: 25 and "…".
  EXPECT_EQ(bell["headline"], (Json{{"time", "08:30"}, {"text", "Выпить таблетку метформин…"}}));
  EXPECT_EQ(bell["missedTitle"], "Пропущено · 2");
  ASSERT_EQ(bell["missed"].size(), 2u);
  // A missed daily one shows when it rang; ahead, when it goes off next.
  EXPECT_EQ(bell["missed"][1]["time"], "08:00");
  // A met expectation gets a tick and a type code is shown by the type's name, so glucose becomes
  // "✓ Сахар". For "med:Метформин" the item name is shown, and the unknown code xyz appears as
  // written.
  EXPECT_EQ(bell["missed"][1]["tags"],
            (Json{{{"text", "ежедневно"}},
                  {{"text", "ждёт: ✓ Сахар, Метформин, xyz"}, {"hint", "Закроется само, когда эти записи появятся в журнале"}}}));
  // The cancel label carries the whole text, unlike the shortened headline.
  EXPECT_EQ(bell["missed"][0]["cancelLabel"], "Отменить: Выпить таблетку метформина перед завтраком");
  ASSERT_EQ(bell["ahead"].size(), 1u);
  EXPECT_EQ(bell["ahead"][0]["time"], "6 мар. 08:00");
  EXPECT_EQ(bell["aheadTitle"], "Впереди");

  // With both acknowledged the one-off leaves the view, and the daily one remains ahead. The label
  // then counts what is coming, and the headline takes the next time with its date.
  ackReminder(*repo, pill);
  ackReminder(*repo, morning);
  const Json calm = bellView(*repo, repo->now());
  EXPECT_EQ(calm["label"], "Напоминаний: 1");
  EXPECT_EQ(calm["headline"], (Json{{"time", "6 мар. 08:00"}, {"text", "утро"}}));
  cancelReminder(*repo, morning);
  EXPECT_EQ(bellView(*repo, repo->now())["aheadTitle"], "Впереди ничего нет");
}

TEST(BellForm, ATimeNotLaterThanNowMeansTomorrow) {
  // The form gives hours and minutes without an offset, so the expected +03:00 results depend on a
  // fixed local zone.
  testing::ScopedTimeZone zone{testing::kMoscow};
  // The 20 seconds matter: 07:30 means 07:30:00, already past, so it goes to tomorrow, while 07:31
  // is 40 seconds ahead and stays today.
  const TimePoint now = *parseIsoTime("2025-03-05T07:30:20.000+03:00");
  struct Case {
    const char* clock;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{{"07:30", "2025-03-06T07:30:00.000+03:00"},
                                         {"07:31", "2025-03-05T07:31:00.000+03:00"},
                                         {"00:00", "2025-03-06T00:00:00.000+03:00"},
                                         {"23:59", "2025-03-05T23:59:00.000+03:00"}}) {
    EXPECT_EQ(localIsoTime(bellFormTime(c.clock, now)), c.expected) << c.clock;
  }
  // Two digits on each side of a colon are required, with hours up to 23 and minutes up to 59; an
  // empty field is refused like the rest.
  for (const char* bad : {"7:30", "24:00", "07:60", "07-30", ""}) {
    EXPECT_THROW((void)bellFormTime(bad, now), UserError) << bad;
  }
}

}  // namespace
}  // namespace velun
