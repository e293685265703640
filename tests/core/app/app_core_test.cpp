/*
 * Starts the whole application core on a temporary folder and watches it from outside, through
 * state snapshots and subscribed events. The cases cover a first start, a start that fails, a row
 * written through a separate database connection, and the test-mode and program switches. Two
 * counters are told apart throughout: dataRev moves when data changes, while epoch stays at 1 as
 * long as the program is the same.
 */
#include "core/app/app_core.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>

#include "core/storage/database.hpp"
#include "support/temp_dir.hpp"

namespace velun {
namespace {

using namespace std::chrono_literals;

TEST(AppCore, StartsOnAnEmptyFolderWithTheFirstProgram) {
  testing::TempDir dir;
  AppCore app({.dataDir = dir.path() / "data", .watchPeriod = 50ms});
  std::vector<std::string> seen;
  std::mutex mutex;
  // Subscribed before start(), so the events of start-up itself are caught. One event can carry
  // several fields, and each becomes its own entry, such as "state:ready".
  app.state().subscribe([&](const AppEvent& event) {
    std::lock_guard lock(mutex);
    for (const auto& [field, value] : event.data.items()) seen.push_back(event.name + ":" + field);
  });
  app.start();
  const Json state = app.state().snapshot();
  EXPECT_EQ(state["ready"], true);
  EXPECT_EQ(state["error"], "");
  EXPECT_EQ(state["profile"]["name"], "Диабет 2 типа");
  EXPECT_EQ(state["epoch"], 1);
  EXPECT_EQ(state["apiStatus"]["text"], "выключен");
  // The app is still running here and may publish more events, so the list is read under the lock
  // the callback takes.
  std::lock_guard lock(mutex);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "state:ready"), seen.end());
}

TEST(AppCore, AFolderThatCannotBeOpenedEndsInTheErrorOnly) {
  testing::TempDir dir;
  // A regular file stands where the data folder should be, so the folder cannot be opened. start()
  // is expected to return normally and leave the reason in the state.
  std::ofstream(dir.file("not-a-folder")) << "x";
  AppCore app({.dataDir = dir.file("not-a-folder")});
  app.start();
  const Json state = app.state().snapshot();
  EXPECT_EQ(state["ready"], false);
  EXPECT_NE(state["error"].get<std::string>(), "");
}

TEST(AppCore, NoticesRowsWrittenByAnotherProcess) {
  testing::TempDir dir;
  AppCore app({.dataDir = dir.path(), .watchPeriod = 50ms});
  app.start();
  std::mutex mutex;
  std::condition_variable changed;
  long long data_rev = 0;
  app.state().subscribe([&](const AppEvent& event) {
    if (event.name != "data-rev") return;
    std::lock_guard lock(mutex);
    data_rev = event.data["dataRev"];
    changed.notify_all();
  });
  // Another writer: a connection of its own on the same file.
  auto other = Database::open(dir.file("velun.db"));
  // If the table has no types this is null, and coalesce in the insert below puts 'x' in its
  // place.
  const Json type_id = other->scalar("SELECT id FROM types LIMIT 1");
  other->execute(
      "INSERT INTO events (id, type_id, at, updated_at) VALUES ('e1', coalesce(?, 'x'), '2030-01-01T08:00:00+03:00', "
      "'2030-01-01T08:00:00.000+03:00')",
      {type_id});
  std::unique_lock lock(mutex);
  // The predicate is tested before waiting, so a notification that came before this line is not
  // lost. Five seconds leave ample room for a 50 ms watch period.
  EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return data_rev > 0; }));
  EXPECT_EQ(app.state().get("epoch"), 1) << "same program: no re-creation of views";
}

TEST(AppCore, TestModeAndProgramSwitchAreAnnounced) {
  testing::TempDir dir;
  AppCore app({.dataDir = dir.path()});
  app.start();
  EXPECT_TRUE(app.setTestModeUi(true));
  EXPECT_EQ(app.state().get("testMode"), true);
  EXPECT_EQ(app.state().get("dataRev"), 1);
  EXPECT_EQ(app.repo().testMode(), true);
  // An unknown program is refused with an exception, and the unchanged epoch shows that the
  // current program stayed in place.
  EXPECT_THROW(app.switchProgram("нет-такой"), std::exception);
  EXPECT_EQ(app.state().get("epoch"), 1);
}

}  // namespace
}  // namespace velun
