#include "core/app/app_core.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "core/common/time.hpp"
#include "core/journal/events_write.hpp"
#include "core/reminders/reminders.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

TEST(ReminderService, AReminderDueAtStartRingsOnceAndARecordWrittenAnywhereClosesItsWaiter) {
  testing::ScopedTimeZone zone{testing::kMoscow};
  FixedClock clock{*parseIsoTime("2025-03-05T09:00:00+03:00")};
  testing::TempDir dir;
  AppCore app{{.dataDir = dir.path(), .clock = &clock}};
  std::mutex mutex;
  std::vector<std::string> rang;
  app.reminders().setNotify([&](const std::string& title, const std::string& body) {
    std::lock_guard lock(mutex);
    rang.push_back(title + " | " + body);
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
  EXPECT_GE(info["scheduled"].get<int>(), 1);
  EXPECT_EQ(app.state().get("remindersInfo"), info);
  EXPECT_NE(app.state().get("remRev"), rev);
  app.reminders().tickNow();
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(rang, (std::vector<std::string>{"таблетка | ИИ-велунор · ПК"}));
  }
  EXPECT_EQ(getReminder(repo, due)->at("status"), "fired");

  // Any writer of records closes the reminders waiting for them: the hook sits on the store.
  const Json type = repo.db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = 'glucose'", {repo.profileId()});
  insertEvent(repo, {{"type_id", type}, {"at", repo.nowIso()}, {"data", {{"value", 6.0}}}});
  EXPECT_EQ(getReminder(repo, waiting)->at("status"), "done");
  app.stop();
}

}  // namespace
}  // namespace velun
