/*
 * Covers how a device enters, leaves and moves a sync group: making one, joining by link,
 * switching servers and sharing the AI connection. The fixture gives a relay and two devices
 * without a group; a makes the group, its link is handed to b, and b's settings and rows are
 * compared before and after. A refused or broken step has to leave the settings and the diary as
 * they were. Some tests take the link apart and build it again with another key or server to reach
 * such a step.
 */
#include <gtest/gtest.h>

#include "core/storage/capture.hpp"
#include "core/storage/shared_settings.hpp"
#include "site/fault_proxy.hpp"
#include "site/sync_devices.hpp"

namespace velun {
namespace {

using testing::Device;
using testing::FaultProxy;
using testing::SiteProcess;
using testing::TempDir;

// A relay on loopback and two devices that are in no group yet.
struct Pairing : ::testing::Test {
  // Declared before the relay, which takes its path. Members are built in this order and destroyed
  // in reverse, so the directory outlives the process that works in it.
  TempDir dir;
  SiteProcess site{dir.path() / "site", {}};
  Device a, b;

  Pairing() {
    a.clockAt(std::chrono::milliseconds(0));
    b.clockAt(std::chrono::milliseconds(0));
  }

  // Gives the message of a UserError, or an empty string when the action went through, so a
  // comparison with "" tells the two apart. Other exceptions pass on and fail the test.
  std::string refusal(const std::function<void()>& action) {
    try {
      action();
    } catch (const UserError& error) {
      return error.what();
    }
    return "";
  }

  long long count(Device& device, const char* table) {
    return device.db().scalar(std::string("SELECT count(*) FROM ") + table + " WHERE deleted = 0").get<long long>();
  }

  // The settings a join writes, gathered into one value so that before and after can be compared
  // at once.
  Json settingsOf(Device& device) {
    return Json{device.repo().getSetting("sync_server"), device.repo().getSetting("sync_group"),
                device.repo().getSetting("sync_key"), device.repo().getSetting("sync_last_pull")};
  }
};

TEST_F(Pairing, TheLinkCarriesServerGroupAndKeyAndBadLinksChangeNothing) {
  a.engine.createGroup(a.repo(), site.url());
  const std::string link = SyncEngine::link(a.repo());
  ASSERT_TRUE(link.starts_with("velun-sync:"));
  // The prefix "velun-sync:" is 11 characters long; the check above makes sure that it is there to
  // cut off.
  const std::string text = *base64UrlDecode(link.substr(11));
  // Compared as text and not as parsed JSON, so the order of the fields and the lack of blanks are
  // fixed as well.
  EXPECT_EQ(text, "{\"s\":\"" + site.url() + "\",\"g\":\"" + a.repo().getSetting("sync_group") + "\",\"k\":\"" +
                      a.repo().getSetting("sync_key") + "\"}");

  const Json before = settingsOf(b);
  const std::string no_key = "velun-sync:" + base64UrlEncode(R"({"s":"http://x","g":"g"})");
  struct Case {
    std::string link;
    const char* error;
  };
  // The links fail one step later each time: at the prefix, at the base64, at the shape of the
  // JSON, where a list is valid but not an object, and at a missing field.
  for (const Case& c : std::vector<Case>{{"https://example.org", "это не ссылка синхронизации"},
                                         {"velun-sync:не base64", "ссылка повреждена"},
                                         {"velun-sync:" + base64UrlEncode("[1, 2]"), "ссылка повреждена"},
                                         {no_key, "в ссылке нет группы или ключа"}}) {
    EXPECT_EQ(refusal([&] { b.engine.joinGroup(b.repo(), c.link); }), c.error) << c.link;
  }
  EXPECT_EQ(settingsOf(b), before);

  // Blanks around a pasted link are fine; the join ends on the link's server.
  b.engine.joinGroup(b.repo(), "  " + link + "\n");
  EXPECT_EQ(SyncEngine::config(b.repo()).server, site.url());
  // b gives out the same link as a, so a further device can be paired from either.
  EXPECT_EQ(SyncEngine::link(b.repo()), link);
}

TEST_F(Pairing, AnEmptyDeviceTakesTheGroupsDiaryAndADeviceWithRecordsMergesBothWays) {
  const std::string first = a.reading(6.2);
  const SyncOutcome created = a.engine.createGroup(a.repo(), site.url());
  EXPECT_GT(created.sent, 0);

  // b holds only the program seeded at its first start: it is replaced by the group's.
  const std::string seeded = b.repo().profileId();
  const SyncOutcome joined = b.engine.joinGroup(b.repo(), SyncEngine::link(a.repo()));
  EXPECT_GT(joined.received, 0);
  EXPECT_EQ(b.valueOf(first), 6.2);
  // If the seeded program stayed, every device that joined empty would add one more to the group.
  EXPECT_EQ(b.db().scalar("SELECT count(*) FROM profiles WHERE id = ?", {seeded}), 0);
  EXPECT_EQ(count(b, "profiles"), count(a, "profiles"));
  EXPECT_FALSE(b.repo().syncJoining());

  // A third device with its own records keeps them and sends them.
  Device c;
  c.clockAt(std::chrono::milliseconds(0));
  const std::string own = c.reading(8.1);
  c.engine.joinGroup(c.repo(), SyncEngine::link(a.repo()));
  EXPECT_EQ(c.valueOf(own), 8.1);
  EXPECT_EQ(c.valueOf(first), 6.2);
  // c sent its reading during the join, so one run on a is enough to fetch it.
  a.engine.syncNow(a.repo());
  EXPECT_EQ(a.valueOf(own), 8.1);
}

TEST_F(Pairing, AJoinThatTheRelayRefusesLeavesSettingsAndDataAsTheyWere) {
  a.engine.createGroup(a.repo(), site.url());
  const std::string mine = b.reading(5.5);
  const Json before = settingsOf(b);
  Json payload = Json::parse(*base64UrlDecode(SyncEngine::link(a.repo()).substr(11)));
  payload["k"] = base64UrlEncode(randomBytes(32));  // a key the group does not have
  const std::string wrong_key = "velun-sync:" + base64UrlEncode(payload.dump());
  // The wrong key stays in the payload, but this link fails earlier, since no relay is expected to
  // answer at that address.
  payload["s"] = "http://127.0.0.1:1";
  const std::string dead_relay = "velun-sync:" + base64UrlEncode(payload.dump());
  for (const std::string& link : {wrong_key, dead_relay}) {
    EXPECT_NE(refusal([&] { b.engine.joinGroup(b.repo(), link); }), "");
    // Checked after each link, so the second attempt also starts from untouched settings.
    EXPECT_EQ(settingsOf(b), before);
    EXPECT_EQ(b.valueOf(mine), 5.5);
    EXPECT_FALSE(SyncEngine::enabled(b.repo()));
  }
}

TEST_F(Pairing, ARecordWrittenWhileTheJoinWaitsForTheRelayIsKeptAndSent) {
  a.engine.createGroup(a.repo(), site.url());
  FaultProxy proxy(1);
  proxy.setTarget(site.url());
  Json payload = Json::parse(*base64UrlDecode(SyncEngine::link(a.repo()).substr(11)));
  payload["s"] = proxy.url();
  std::string written;
  bool once = false;
  // b is empty when the join starts; the person writes a reading while the relay answers the probe.
  proxy.setRewrite([&](const std::string& action, HttpResponse&) {
    // Acts on the first pull alone; the later pulls of the same join pass unchanged, so exactly
    // one reading is written.
    if (action != "pull" || once) return;
    once = true;
    Repository other = b.repo();
    // The type belongs to the program b was seeded with, the one an empty device gives up on
    // joining. The reading has to outlive that change.
    const Json type = other.db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = 'glucose'", {other.profileId()});
    written = insertEvent(other, {{"type_id", type}, {"at", other.nowIso()}, {"data", {{"value", 9.9}}}});
  });
  b.engine.joinGroup(b.repo(), "velun-sync:" + base64UrlEncode(payload.dump()));
  // If no pull had passed the proxy, nothing would have been written and the checks below would
  // mean nothing.
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(b.valueOf(written), 9.9);
  a.engine.syncNow(a.repo());
  EXPECT_EQ(a.valueOf(written), 9.9);
}

TEST_F(Pairing, RejoiningItsOwnGroupAfterAWipeBringsBackTheRowsOnlyThisDeviceHad) {
  a.engine.createGroup(a.repo(), site.url());
  const std::string link = SyncEngine::link(a.repo());
  const std::string mine = b.reading(7.7);
  b.engine.joinGroup(b.repo(), link);
  // Leaving turns sync off but keeps the server's address.
  b.engine.leave(b.repo());
  EXPECT_FALSE(SyncEngine::enabled(b.repo()));
  EXPECT_EQ(b.repo().getSetting("sync_server"), site.url());
  wipeLocal(b.db());

  // A pull normally skips rows that carry the device's own id, because it has them already. After
  // the wipe that is no longer so, and skipping would lose the reading for good on this device.
  b.engine.joinGroup(b.repo(), link);
  EXPECT_EQ(b.valueOf(mine), 7.7);
  EXPECT_EQ(b.repo().getSetting("sync_pull_own"), "") << "only the first full pull after the wipe takes its own rows";
}

TEST_F(Pairing, ACreateWhoseFirstSyncFailsLeavesSyncOff) {
  const std::string mine = a.reading(6.0);
  EXPECT_NE(refusal([&] { a.engine.createGroup(a.repo(), "http://127.0.0.1:1"); }), "");
  EXPECT_FALSE(SyncEngine::enabled(a.repo()));
  // No group id is left behind, so the failed attempt cannot be taken for a group the relay knows.
  EXPECT_EQ(a.repo().getSetting("sync_group"), "");
  EXPECT_EQ(a.valueOf(mine), 6.0);
  // An address without a scheme is turned down for its form, with its own message.
  EXPECT_EQ(refusal([&] { a.engine.createGroup(a.repo(), "sync.example.org"); }), "адрес сервера — http(s)://…");
}

TEST_F(Pairing, SwitchingServersKeepsTheGroupAndItsKey) {
  const std::string first = a.reading(6.4);
  a.engine.createGroup(a.repo(), site.url());
  b.engine.joinGroup(b.repo(), SyncEngine::link(a.repo()));
  const std::string key = a.repo().getSetting("sync_key");

  // A slash at the end does not make another server, so nothing is moved.
  EXPECT_EQ(a.engine.switchServer(a.repo(), site.url() + "/"), (Json{{"same", true}}));

  // Searching backwards from position 0 finds the text only at the very start, so this checks the
  // beginning and leaves the cause that follows open.
  EXPECT_EQ(refusal([&] { a.engine.switchServer(a.repo(), "http://127.0.0.1:1"); }).rfind("новый сервер не принял: ", 0), 0u);
  EXPECT_EQ(SyncEngine::config(a.repo()).server, site.url());

  TempDir other_dir;
  // A relay with an empty directory of its own, which does not know the group yet.
  SiteProcess second(other_dir.path() / "site", {});
  const Json moved = a.engine.switchServer(a.repo(), second.url());
  EXPECT_EQ(moved["existed"], false) << "registered there again with the same key";
  EXPECT_GT(moved["sent"].get<int>(), 0);
  EXPECT_EQ(a.repo().getSetting("sync_key"), key);
  EXPECT_TRUE(SyncEngine::link(a.repo()).starts_with("velun-sync:"));

  // Goes to the second relay alone, while b is still on the first.
  const std::string later = a.reading(6.9);
  a.engine.syncNow(a.repo());
  const Json followed = b.engine.switchServer(b.repo(), second.url());
  EXPECT_EQ(followed["existed"], true);
  // b can have this reading only from the second relay, so its place in the first relay's rows
  // must not be used to ask the second.
  EXPECT_EQ(b.valueOf(later), 6.9);
  EXPECT_EQ(b.valueOf(first), 6.4);
}

TEST_F(Pairing, TheSharedAiKeyOpensOnTheSecondDevice) {
  a.repo().setSetting("ai_base_url", "https://gateway.example/v1");
  a.repo().setSetting("ai_key", "sk-shared-5c1e");
  a.repo().setSetting("ai_share", "1");
  publishSharedConnection(a.repo());  // sealed under a's own key while there is no group
  a.engine.createGroup(a.repo(), site.url());
  // The connection was sealed before the group existed, so it has to become readable with the
  // group's key on the way, or b could not open it below.
  b.engine.joinGroup(b.repo(), SyncEngine::link(a.repo()));
  EXPECT_TRUE(applySharedConnection(b.repo()));
  EXPECT_EQ(b.repo().getSetting("ai_key"), "sk-shared-5c1e");
  EXPECT_EQ(b.repo().getSetting("ai_base_url"), "https://gateway.example/v1");
}

}  // namespace
}  // namespace velun
