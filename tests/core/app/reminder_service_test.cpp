/*
 * Runs the reminder service inside a whole AppCore on a fixed clock and follows reminders from the
 * store to the notice and back. Reminders are added directly or through operations; refreshNow and
 * tickNow then make the due ones ring without waiting for the service's own timing. Results are
 * read from the notify callback, the reminder's status in the store and the revisions in the app
 * state. Where notices are collected, the callback is set before start, and a mutex guards the
 * list it fills.
 */
#include "core/app/app_core.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "core/common/time.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/program_screen.hpp"
#include "core/reminders/reminders.hpp"
#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

// At 09:00 the 08:30 reminder is overdue, while the 09:10 one is still ahead and waits for a
// glucose record.
TEST(ReminderService, AReminderDueAtStartRingsOnceAndARecordWrittenAnywhereClosesItsWaiter) {
  testing::ScopedTimeZone zone{testing::kMoscow};
  FixedClock clock{*parseIsoTime("2025-03-05T09:00:00+03:00")};
  testing::TempDir dir;
  AppCore app{{.dataDir = dir.path(), .clock = &clock}};
  std::mutex mutex;
  std::vector<std::string> rang;
  // Set before start, because the refresh at start-up may already ring; a callback set later could
  // miss that notice.
  app.reminders().setNotify([&](const ReminderNotice& notice) {
    std::lock_guard lock(mutex);
    rang.push_back(notice.title + " | " + notice.body);
  });
  app.start();
  Repository repo = app.repo();
  const std::string due = addReminder(repo, {.at = "2025-03-05T08:30:00.000+03:00", .text = "таблетка"});
  const std::string waiting =
      addReminder(repo, {.at = "2025-03-05T09:10:00.000+03:00", .text = "сахар", .expects = "glucose"});

  // Start-up's own debounced refresh may come first on a slow machine: then "таблетка" has rung already.
  const Json rev = app.state().get("remRev");
  const Json info = app.reminders().refreshNow();
  EXPECT_EQ(info["here"], true);
  // No exact count: the 09:10 reminder is certain to be scheduled, but the 08:30 one may have rung
  // already.
  EXPECT_GE(info["scheduled"].get<int>(), 1);
  EXPECT_EQ(app.state().get("remindersInfo"), info);
  EXPECT_NE(app.state().get("remRev"), rev);
  app.reminders().tickNow();
  {
    std::lock_guard lock(mutex);
    // Exactly one entry, whichever of the start-up refresh, refreshNow or tickNow came first: a
    // reminder that has rung must not ring again.
    EXPECT_EQ(rang, (std::vector<std::string>{"таблетка | ИИ-велунор · ПК"}));
  }
  EXPECT_EQ(getReminder(repo, due)->at("status"), "fired");

  // Any writer of records closes the reminders waiting for them: the hook sits on the store.
  const Json type = repo.db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = 'glucose'", {repo.profileId()});
  // Nothing is called on the reminder service here; the insert alone has to close the waiter, and
  // does so ten minutes before its time.
  insertEvent(repo, {{"type_id", type}, {"at", repo.nowIso()}, {"data", {{"value", 6.0}}}});
  EXPECT_EQ(getReminder(repo, waiting)->at("status"), "done");
  app.stop();
}

TEST(ReminderService, TheBellAndTheSettingsTabWorkThroughTheirOperations) {
  testing::ScopedTimeZone zone{testing::kMoscow};
  FixedClock clock{*parseIsoTime("2025-03-05T07:30:20+03:00")};
  testing::TempDir dir;
  AppCore app{{.dataDir = dir.path(), .clock = &clock}};
  std::mutex mutex;
  std::vector<std::string> rang;
  app.reminders().setNotify([&](const ReminderNotice& notice) {
    std::lock_guard lock(mutex);
    rang.push_back(notice.title);
  });
  app.start();
  testing::NoDesktop desktop;
  using testing::callRpc;
  using testing::rpcRefusal;

  // The form: 07:30 at 07:30:20 is tomorrow's; a blank text or a foreign id changes nothing.
  Json bell = callRpc(app, desktop, "reminderAdd", {{"time", "07:30"}, {"text", " зарядка "}, {"daily", true}});
  ASSERT_EQ(bell["ahead"].size(), 1u);
  EXPECT_EQ(bell["ahead"][0]["time"], "6 мар. 07:30");
  EXPECT_EQ(bell["ahead"][0]["text"], "зарядка");
  EXPECT_EQ(rpcRefusal(app, desktop, "reminderAdd", {{"time", "07:45"}, {"text", "  "}}), "Что напомнить — пусто");
  EXPECT_EQ(rpcRefusal(app, desktop, "reminderAdd", {{"time", "7.45"}, {"text", "a"}}), "время напоминания — в виде ЧЧ:ММ");
  for (const char* op : {"reminderAck", "reminderSnooze", "reminderCancel"}) {
    EXPECT_EQ(rpcRefusal(app, desktop, op, {{"id", "00000000-0000-0000-0000-000000000000"}}), "такого напоминания нет") << op;
  }
  // Still the one daily reminder: the refused calls above added and removed nothing.
  EXPECT_EQ(callRpc(app, desktop, "remindersBell")["count"], 1);

  // Snoozed, then cancelled: out of the bell.
  const std::string id = bell["ahead"][0]["id"];
  bell = callRpc(app, desktop, "reminderSnooze", {{"id", id}});
  EXPECT_EQ(bell["count"], 2) << "a snoozed daily one leaves a one-time copy";
  // Snoozing counts 15 minutes from now, 07:30 to 07:45 today. The copy therefore comes before the
  // daily one, which is due tomorrow, and takes the first place in the list.
  EXPECT_EQ(bell["ahead"][0]["time"], "07:45");
  // The id is read from the old bell before the answer replaces it, so the copy is cancelled and
  // the daily reminder stays.
  bell = callRpc(app, desktop, "reminderCancel", {{"id", bell["ahead"][0]["id"]}});
  EXPECT_EQ(bell["count"], 1);

  // The tab: switching this device off empties its schedule at once; the name is trimmed.
  Json tab = callRpc(app, desktop, "saveNotifySettings", {{"notifyHere", false}, {"deviceName", "  Ноутбук "}});
  EXPECT_EQ(tab, (Json{{"notifyHere", false}, {"deviceName", "Ноутбук"}, {"summary", "на этом устройстве не звонят"},
                       {"throughPage", false}}));
  tab = callRpc(app, desktop, "saveNotifySettings", {{"notifyHere", true}});
  // The one left in the schedule is tomorrow's daily reminder: switching the device off had
  // emptied the schedule, not deleted the reminder.
  EXPECT_EQ(tab["summary"], "в расписании: 1");

  // Stands in for the system's permission, so both answers can be checked without a real desktop.
  desktop.allowed = false;
  EXPECT_EQ(callRpc(app, desktop, "testNotification")["status"], "уведомления запрещены в настройках системы");
  desktop.allowed = true;
  EXPECT_EQ(callRpc(app, desktop, "testNotification", {{"permission", "granted"}})["status"],
            "через 10 секунд придёт проверочное уведомление");
  app.stop();
  std::lock_guard lock(mutex);
  EXPECT_TRUE(rang.empty()) << "nothing was due, and the check waits its 10 seconds";
}


// The notification's buttons do what the bell's do, for a reminder of any program, and a press on a
// notification whose reminder was closed meanwhile changes nothing.
TEST(ReminderService, ANotificationsButtonsActLikeTheBells) {
  testing::ScopedTimeZone zone{testing::kMoscow};
  FixedClock clock{*parseIsoTime("2025-03-05T09:00:00+03:00")};
  testing::TempDir dir;
  AppCore app{{.dataDir = dir.path(), .clock = &clock}};
  app.start();
  Repository repo = app.repo();
  const std::string once = addReminder(repo, {.at = "2025-03-05T08:30:00.000+03:00", .text = "таблетка"});
  const std::string daily =
      addReminder(repo, {.at = "2025-03-05T08:40:00.000+03:00", .text = "сахар", .repeat = "daily"});
  // Taken before the switch further down; from then on this is the program that is not on screen.
  const std::string other_program = repo.profileId();
  (void)app.reminders().refreshNow();  // rings what is due
  app.reminders().tickNow();
  ASSERT_EQ(getReminder(repo, once)->at("status"), "fired");
  // Read before the button is pressed, so that a change can be put down to act.
  const Json rev = app.state().get("dataRev");

  using Action = ReminderService::NoticeAction;
  // The result tells whether the press changed anything: true for the fired reminder, false once
  // it is done and false for an unknown id.
  EXPECT_TRUE(app.reminders().act(once, Action::Done));
  EXPECT_EQ(getReminder(repo, once)->at("status"), "done");
  EXPECT_NE(app.state().get("dataRev"), rev) << "the bell redraws";
  EXPECT_FALSE(app.reminders().act(once, Action::Snooze)) << "already done: stays done";
  EXPECT_EQ(getReminder(repo, once)->at("status"), "done");
  EXPECT_FALSE(app.reminders().act("00000000-0000-0000-0000-000000000000", Action::Done));

  // Snoozed while another program is on screen: the copy joins the reminder's own program.
  Repository creator = app.repo();
  app.switchProgram(createProgramFromTemplate(creator, "diabetes"));
  ASSERT_NE(app.repo().profileId(), other_program);
  EXPECT_TRUE(app.reminders().act(daily, Action::Snooze));
  // The query does not filter by program, so a copy filed under the wrong one is still found and
  // fails the check below.
  const Rows copies = repo.db().select("SELECT profile_id, at, repeat FROM reminders WHERE text = 'сахар' AND id <> ?", {daily});
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0]["profile_id"], other_program);
  // Counted from the press, not from the due time: 09:00 plus 15 minutes is 09:15, while 08:40
  // would have given 08:55.
  EXPECT_EQ(copies[0]["at"], "2025-03-05T09:15:00.000+03:00");
  EXPECT_EQ(copies[0]["repeat"], "none");
  // The original keeps its daily repeat; only the one-time copy carries the snooze.
  EXPECT_EQ(getReminder(repo, daily)->at("repeat"), "daily");
  app.stop();
}

}  // namespace
}  // namespace velun
