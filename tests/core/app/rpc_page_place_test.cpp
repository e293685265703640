/*
 * Checks that the page's place (view, journal period, journal group and zoom) survives a restart,
 * that zoom moves along fixed levels, and that bad values are refused on writing or read as
 * defaults. The tests talk to a running application through named operations, and the last one
 * also writes settings straight into the repository. The data directory belongs to the fixture and
 * not to the application object, so a second open() finds what the first run stored. Stop the
 * running application before calling open() again.
 */
#include <gtest/gtest.h>

#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"

namespace velun {
namespace {

class PagePlaceTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  void TearDown() override { app->stop(); }
  // make_unique builds the new application before the assignment destroys the old one, so for a
  // moment two objects share one directory.
  void open() {
    app = std::make_unique<AppCore>(AppCore::Options{.dataDir = dir.path() / "data"});
    app->start();
  }
  Json call(const char* name, const Json& args = Json::object()) { return testing::callRpc(*app, platform, name, args); }
  std::string refusal(const char* name, const Json& args) { return testing::rpcRefusal(*app, platform, name, args); }

  testing::TempDir dir;
  testing::NoDesktop platform;
  std::unique_ptr<AppCore> app;
};

TEST_F(PagePlaceTest, APlaceStoredIsWhatTheNextStartOpens) {
  EXPECT_EQ(call("pagePlace"), Json({{"view", "chat"}, {"journalPeriod", "day"}, {"journalGroup", ""}, {"zoom", 100}}));
  (void)call("savePagePlace", {{"view", "journal"}, {"journalPeriod", "week"}, {"journalGroup", "Еда"}});
  (void)call("pageZoom", {{"step", 1}});
  // A change of one field leaves the others.
  (void)call("savePagePlace", {{"journalPeriod", "month"}});
  app->stop();
  open();
  EXPECT_EQ(call("pagePlace"), Json({{"view", "journal"}, {"journalPeriod", "month"}, {"journalGroup", "Еда"}, {"zoom", 110}}));
  EXPECT_EQ(call("savePagePlace", {{"journalGroup", ""}})["journalGroup"], "") << "«Всё» again";
}

TEST_F(PagePlaceTest, ZoomStepsStopAtBothEndsAndZeroGoesBackToOneHundred) {
  struct Case {
    int step;
    int times;
    int zoom;
  };
  // The rows run on from one another, starting at 100: two steps up give 110 then 125, ten more
  // stop at 200, one down gives 175.
  const Case cases[] = {
      {1, 2, 125}, {1, 10, 200}, {-1, 1, 175}, {0, 1, 100}, {-1, 1, 90}, {-1, 5, 80}, {1, 1, 90},
  };
  for (const Case& c : cases) {
    Json place;
    for (int i = 0; i < c.times; ++i) place = call("pageZoom", {{"step", c.step}});
    EXPECT_EQ(place["zoom"], c.zoom) << "step " << c.step << " × " << c.times;
  }
}

TEST_F(PagePlaceTest, WhatDoesNotReadAsAPlaceIsRefusedOrReadAsTheDefault) {
  (void)call("savePagePlace", {{"view", "versions"}, {"journalPeriod", "year"}});
  EXPECT_EQ(refusal("savePagePlace", {{"view", "report"}, {"journalPeriod", "week"}}), "раздел «report» не запоминается");
  EXPECT_EQ(refusal("savePagePlace", {{"journalPeriod", "decade"}}), "нет такого периода журнала: «decade»");
  EXPECT_EQ(refusal("pageZoom", {{"step", 2}}), "параметр step — -1, 0 или 1");
  EXPECT_EQ(call("pagePlace")["journalPeriod"], "year") << "a refused change stores none of its fields";

  // Values written by an older or another build, or by hand, read as the defaults.
  app->repo().setSetting("page_zoom", "130");
  app->repo().setSetting("page_view", "nowhere");
  app->repo().setSetting("journal_period", "");
  // The stored 130 is not rounded to a nearby level; it reads as 100, which is why the next step
  // gives 110.
  EXPECT_EQ(call("pagePlace"), Json({{"view", "chat"}, {"journalPeriod", "day"}, {"journalGroup", ""}, {"zoom", 100}}));
  EXPECT_EQ(call("pageZoom", {{"step", 1}})["zoom"], 110) << "steps on from the default";
}

}  // namespace
}  // namespace velun
