/*
 * Runs the report operations on an application with a fixed clock and Moscow time, and checks both
 * results of a save: the HTML page on disk and the snapshot in the database. Calls go through the
 * fixture, while the snapshot is read straight from the application's repository. The environment
 * variable naming the folder belongs to the whole process, so it is set just before a save and
 * cleared right after.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/common/time.hpp"
#include "core/storage/saved_reports.hpp"
#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

class ReportOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Built here and not as a plain member, with a pointer to the fixture's clock. Being declared
    // last, app is destroyed first, while that clock still exists.
    app = std::make_unique<AppCore>(AppCore::Options{.dataDir = dir.path() / "data", .clock = &clock});
    app->start();
  }
  Json call(const char* name, const Json& args = Json::object()) { return testing::callRpc(*app, platform, name, args); }

  testing::TempDir dir;
  testing::ScopedTimeZone zone{testing::kMoscow};
  FixedClock clock{*parseIsoTime("2025-03-05T09:00:00+03:00")};
  testing::NoDesktop platform;
  std::unique_ptr<AppCore> app;
};

TEST_F(ReportOpsTest, TheListSeedsAndSavingWritesTheFileAndTheSnapshot) {
  const Json list = call("reportsList");
  ASSERT_EQ(list["reports"].size(), 3u);
  EXPECT_EQ(list["reports"][0]["label"], "День: сахар и еда");
  EXPECT_EQ(list["reports"][0]["revisions"], "ревизий 1");
  EXPECT_EQ(call("reportsOverview", {{"kind", "product"}})["chosen"], "report:product");
  // An unknown kind falls back to the day report instead of being refused.
  EXPECT_EQ(call("reportsOverview", {{"kind", "nosuch"}})["chosen"], "report:day");

  const auto downloads = dir.path() / "Загрузки";
  std::filesystem::create_directories(downloads);
  // Set when the application is already running, so the folder has to be looked up at the time of
  // saving.
  setenv("VELUNOR_DOWNLOADS", downloads.c_str(), 1);
  const Json saved = call("reportSave", {{"code", "report:day"},
                                         {"params", {{"date", "2025-03-04"}}},
                                         {"comment", {{"text", "Всё ровно."}, {"model", "m1"}, {"unknownNumbers", {"7,1"}}}}});
  unsetenv("VELUNOR_DOWNLOADS");
  const std::filesystem::path path = saved["path"].get<std::string>();
  EXPECT_EQ(path, downloads / "Сахар и еда   вт  4 марта.html");
  EXPECT_EQ(saved["status"], "Сохранено: " + path.string());
  std::ifstream file(path);
  std::stringstream page;
  page << file.rdbuf();
  EXPECT_NE(page.str().find("Всё ровно."), std::string::npos);

  Repository repo = app->repo();
  const Rows snapshots = listSavedReports(repo);
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0]["kind"], "report:day");
  // Only a date was passed; the period starts at local midnight, hence the +03:00.
  EXPECT_EQ(snapshots[0]["period_from"], "2025-03-04T00:00:00.000+03:00");
  const auto snapshot = getSavedReport(repo, snapshots[0]["id"].get<std::string>());
  ASSERT_TRUE(snapshot);
  // The basis keeps the date as readers see it and the comment's model and unknown numbers, but
  // not the comment's text.
  EXPECT_EQ((*snapshot)["based_on"],
            Json::parse(R"({"params": {"date": "вт, 4 марта"}, "comment": {"model": "m1", "unknown": ["7,1"]}})"));
  EXPECT_EQ((*snapshot)["html"], page.str());

  std::ofstream(dir.path() / "файл");  // a folder cannot be made under a file
  setenv("VELUNOR_DOWNLOADS", (dir.path() / "файл" / "папка").c_str(), 1);
  const Json failed = call("reportSave", {{"code", "report:day"}});
  unsetenv("VELUNOR_DOWNLOADS");
  // A failed write comes back as an ordinary answer with an error flag and a status, not as a
  // refused call.
  EXPECT_EQ(failed["error"], true);
  EXPECT_TRUE(failed["status"].get<std::string>().starts_with("Не сохранилось: ")) << failed["status"];
}

}  // namespace
}  // namespace velun
