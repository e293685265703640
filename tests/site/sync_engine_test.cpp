#include <gtest/gtest.h>

#include "core/app/app_core.hpp"
#include "core/common/crypto.hpp"
#include "core/common/ids.hpp"
#include "core/journal/events_write.hpp"
#include "core/sync/sync_engine.hpp"
#include "core/update/update_check.hpp"
#include "site/site_process.hpp"
#include "site/sync_devices.hpp"
#include "support/repo_fixture.hpp"
#include "support/rpc_calls.hpp"

namespace velun {
namespace {

using testing::Device;
using testing::Group;
using testing::SiteProcess;
using testing::TempDir;

TEST(SyncEngine, TwoDevicesExchangeTheirRecordsThroughARealRelay) {
  Group g;
  Device& a = g.a;
  Device& b = g.b;
  EXPECT_TRUE(SyncEngine::enabled(*a.fx.repo));

  const std::string first = a.reading(6.2);
  // The flag lets this run register the group with the relay; the later runs go without it.
  const SyncOutcome registered = a.engine.syncNow(*a.fx.repo, true);
  EXPECT_GT(registered.sent, 0);
  EXPECT_EQ(registered.received, 0);  // its own rows come back and are skipped

  const SyncOutcome joined = b.engine.syncNow(*b.fx.repo);
  // b gets exactly as many rows as a sent, so none was lost or doubled on the way.
  EXPECT_EQ(joined.received, registered.sent);
  EXPECT_EQ(joined.failed, 0);
  EXPECT_EQ(b.valueOf(first), 6.2);

  const std::string second = b.reading(7.4);
  EXPECT_GT(b.engine.syncNow(*b.fx.repo).sent, 0);
  a.engine.syncNow(*a.fx.repo);
  EXPECT_EQ(a.valueOf(second), 7.4);
  EXPECT_FALSE(a.fx.repo->getSetting("sync_last_at").empty());
  EXPECT_EQ(a.engine.push(*a.fx.repo), 0);  // nothing left in the outbox

  // Another key can neither read nor sign for the group, and the refusal names no key.
  Device stranger;
  const std::string other_key = base64UrlEncode(randomBytes(32));
  // The right group id with a key of its own, so the key is what the relay has to refuse.
  stranger.join(g.site.url(), g.id, other_key);
  try {
    stranger.engine.syncNow(*stranger.fx.repo);
    ADD_FAILURE() << "a stranger's sync should fail";
  } catch (const UserError& error) {
    const std::string text = error.what();
    // Looks for both keys and for the authentication values derived from them, since an error text
    // may end up on a screen or in a log.
    for (const std::string& secret :
         {g.key, other_key, deriveSyncKeys(*readGroupKey(g.key)).authHex(), deriveSyncKeys(*readGroupKey(other_key)).authHex()}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
  }
  EXPECT_EQ(g.site.stop(), 0);
}

// A type made with the same code in the same program on two devices cannot be applied on the other one.
void makeType(Device& device, const std::string& profile, const std::string& id) {
  // The code is fixed, so two calls for one program on different devices make rows that exclude
  // each other.
  device.fx.repo->db().execute(
      "INSERT INTO types (id, profile_id, code, name, updated_at, device_id) VALUES (?, ?, 'pulse2', 'Пульс', ?, ?)",
      {id, profile, device.fx.repo->nowIso(), device.fx.repo->deviceId()});
}

TEST(SyncEngine, ARowThatKeepsFailingIsSetAsideAfterThreeSyncsAndStillReported) {
  Group g;
  Device& a = g.a;
  Device& b = g.b;
  a.engine.syncNow(*a.fx.repo, true);
  b.engine.syncNow(*b.fx.repo);  // b now holds a's program
  b.engine.pull(*b.fx.repo);     // and has read past the status it published
  const std::string program = a.fx.repo->profileId();
  makeType(a, program, "type-from-a");
  makeType(b, program, "type-from-b");
  a.engine.syncNow(*a.fx.repo);

  const auto cursor = [&] { return std::stoll(b.fx.repo->getSetting("sync_last_pull")); };
  const long long before = cursor();
  for (int round = 1; round <= 2; ++round) {
    const SyncOutcome held = b.engine.syncNow(*b.fx.repo);
    EXPECT_EQ(held.failed, 1) << round;
    EXPECT_EQ(held.failedFirst["table"], "types");
    EXPECT_EQ(cursor(), before) << "the cursor waits for the failing row, round " << round;
  }
  const SyncOutcome aside = b.engine.syncNow(*b.fx.repo);
  EXPECT_EQ(aside.failed, 1);
  EXPECT_GT(cursor(), before) << "the third failure sets the row aside and the cursor moves on";
  EXPECT_EQ(b.fx.repo->db().scalar("SELECT count(*) FROM sync_parked WHERE t = 'types'"), 1);

  // Later rows arrive; the row set aside is tried on every pull and reported while it fails.
  const std::string reading = a.reading(6.6);
  a.engine.syncNow(*a.fx.repo);
  const SyncOutcome next = b.engine.syncNow(*b.fx.repo);
  EXPECT_EQ(b.valueOf(reading), 6.6);
  EXPECT_EQ(next.failed, 1);

  // Once the local type gives way, the row set aside goes in.
  b.fx.repo->db().execute("UPDATE types SET code = 'pulse3' WHERE id = 'type-from-b'");
  EXPECT_EQ(b.engine.syncNow(*b.fx.repo).failed, 0);
  EXPECT_EQ(b.fx.repo->db().scalar("SELECT code FROM types WHERE id = 'type-from-a'"), "pulse2");
  EXPECT_EQ(b.fx.repo->db().scalar("SELECT count(*) FROM sync_parked"), 0);
}

}  // namespace
}  // namespace velun

namespace velun {
namespace {

TEST(SyncScheduler, TheChatCommandSyncsAndReportsAndReceivedRowsRefreshTheScreens) {
  TempDir dir;
  SiteProcess site(dir.path() / "site", {});
  AppCore app({.dataDir = dir.path() / "diary"});
  testing::NoDesktop platform;
  app.start();
  const auto command = [&] { return testing::callRpc(app, platform, "chatCommand", {{"action", "sync"}})["info"]; };
  // Without settings the command answers with a hint and does not fail.
  EXPECT_EQ(command(), "Синхронизация не настроена — это в настройках.");

  const std::string group = newId();
  const std::string key = base64UrlEncode(randomBytes(32));
  Repository repo = app.repo();
  // Written while the application runs; the next command has to pick them up without a restart.
  repo.setSetting("sync_server", site.url());
  repo.setSetting("sync_group", group);
  repo.setSetting("sync_key", key);
  // The group's first device registers it; this one then joins.
  Device first;
  first.join(site.url(), group, key);
  const std::string reading = first.reading(5.9);
  first.engine.syncNow(*first.fx.repo, true);

  // Taken before the command, because the check below is that received rows raise this number.
  const Json rev = app.state().get("dataRev");
  const std::string info = command();
  EXPECT_TRUE(info.starts_with("Синхронизировано: отправлено ")) << info;
  EXPECT_EQ(info.find("не применено"), std::string::npos) << info;
  const Json status = app.state().get("syncStatus");
  EXPECT_EQ(status["ok"], true);
  EXPECT_GT(status["received"].get<int>(), 0);
  EXPECT_GT(app.state().get("dataRev").get<int>(), rev.get<int>());
  EXPECT_EQ(app.repo().db().scalar("SELECT value FROM events WHERE id = ?", {reading}), 5.9);

  // With the relay gone the command still has to return a text, and the stored status has to turn
  // to not ok, so an earlier success is not left standing.
  site.kill();
  // The second call, after the stream operator, runs only if the check fails.
  EXPECT_TRUE(command().get<std::string>().starts_with("Синхронизация: ")) << command();
  EXPECT_EQ(app.state().get("syncStatus")["ok"], false);
  app.stop();
}

// The row `device:<id>` carries the version the «О приложении» tab lists and what sync publishes for the
// check between devices; neither writer drops the other's keys.
TEST(SyncEngine, TheDeviceRowKeepsTheVersionBesideWhatSyncPublishes) {
  Group g;
  ASSERT_TRUE(reportDeviceVersion(g.a.repo()));
  g.exchange();
  const std::string row_id = "device:" + g.a.repo().deviceId();
  const auto row_on = [&](Device& device) {
    return Json::parse(device.db().scalar("SELECT data FROM shared_settings WHERE id = ?", {row_id}).get<std::string>());
  };
  const Json published = row_on(g.b);
  EXPECT_EQ(published["version"], currentVersion());
  EXPECT_GT(published["sync"]["point"].get<long long>(), 0);
  EXPECT_TRUE(published["sync"]["tables"]["events"].is_string());

  const Json synced = row_on(g.a)["sync"];
  g.a.fx.clock.set(g.a.repo().now() + std::chrono::hours(25));
  ASSERT_TRUE(reportDeviceVersion(g.a.repo()));
  EXPECT_EQ(row_on(g.a)["sync"], synced);
  // b has reported no version of its own: the tab lists a alone.
  const Json listed = deviceVersions(g.b.repo());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["version"], currentVersion());
}

}  // namespace
}  // namespace velun
