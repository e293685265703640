#include <gtest/gtest.h>

#include <atomic>

#include "core/common/time.hpp"
#include "core/sync/sync_texts.hpp"
#include "site/fault_proxy.hpp"
#include "site/item_faults.hpp"
#include "site/sync_devices.hpp"

// Pulled items spoiled on the way to one device: nothing spoiled is ever applied, the status says
// what is missing, and once the network heals the device holds the same rows as the one that wrote them.
namespace velun {
namespace {

using testing::Device;
using testing::FaultProxy;
using testing::Group;
using testing::ItemFault;

// Both devices, and the relay through a proxy that spoils nothing until told.
struct ProxiedGroup {
  Group g;
  FaultProxy proxy{7};

  ProxiedGroup() {
    proxy.setTarget(g.site.url());
    g.a.join(proxy.url(), g.id, g.key);
    g.b.join(proxy.url(), g.id, g.key);
    g.exchange();
    g.b.engine.syncNow(g.b.repo());
  }

  /// Syncs both until a round moves nothing; every round of a healed network applies every row.
  void heal() {
    proxy.setItemSpoiler({});
    for (int round = 0; round < 8; ++round) {
      int moved = 0;
      for (Device* device : {&g.a, &g.b}) {
        const SyncOutcome outcome = device->engine.syncNow(device->repo());
        EXPECT_EQ(outcome.failed, 0) << outcome.failedFirst.dump();
        moved += outcome.sent + outcome.received;
      }
      if (moved == 0) return;
    }
    ADD_FAILURE() << "the devices never came to rest";
  }

  void expectSameJournals() {
    testing::expectSameTables(g.a, g.b);
    for (Device* device : {&g.a, &g.b}) {
      EXPECT_EQ(device->db().scalar("SELECT count(*) FROM rules WHERE text = ?", {testing::kForeignRuleText}), 0);
    }
  }
};

std::string statusLine(const SyncOutcome& outcome) { return syncStatusText(syncStatusOf(outcome, "2027-01-05T04:10:00.000+00:00")); }

TEST(SyncTamperedPulls, EachSpoiledItemIsFetchedAgainUntilBothJournalsAreTheSame) {
  for (ItemFault fault : testing::kItemFaults) {
    SCOPED_TRACE(testing::itemFaultName(fault));
    ProxiedGroup pg;
    Device& a = pg.g.a;
    Device& b = pg.g.b;
    const std::string reading = a.reading(6.4);
    a.engine.syncNow(a.repo());

    // The first item of b's next page carries the reading; only it is spoiled, once.
    std::atomic<bool> spoiled{false};
    const std::string b_id = b.repo().deviceId();
    pg.proxy.setItemSpoiler([&](const std::string& puller, Json& item) {
      if (puller != b_id || spoiled.exchange(true)) return true;
      return testing::spoilItem(fault, puller, item);
    });
    const SyncOutcome hit = b.engine.syncNow(b.repo());
    ASSERT_TRUE(spoiled);
    if (fault == ItemFault::OwnDevice) {
      // The blob is the real one: checked against what b itself pushed, it is taken at once.
      EXPECT_EQ(b.valueOf(reading), 6.4);
      EXPECT_EQ(hit.failed, 0) << hit.failedFirst.dump();
    } else {
      EXPECT_TRUE(b.valueOf(reading).is_null()) << "nothing spoiled is applied";
      EXPECT_EQ(hit.failed, 1);
      EXPECT_NE(statusLine(hit).find("не применено: 1"), std::string::npos) << statusLine(hit);
      EXPECT_NE(statusLine(hit).find("— повторю"), std::string::npos) << statusLine(hit);
    }

    pg.heal();
    EXPECT_EQ(b.valueOf(reading), 6.4);
    pg.expectSameJournals();
  }
}

TEST(SyncTamperedPulls, ARowTheRelayKeepsHidingFromOneDeviceIsPushedAgainByTheOther) {
  ProxiedGroup pg;
  Device& a = pg.g.a;
  Device& b = pg.g.b;
  const std::string reading = a.reading(7.7);
  a.engine.syncNow(a.repo());

  // The reading's item never reaches b, however often b asks for it again.
  std::atomic<long long> hidden{-1};
  const std::string b_id = b.repo().deviceId();
  pg.proxy.setItemSpoiler([&](const std::string& puller, Json& item) {
    if (puller != b_id) return true;
    long long none = -1;
    hidden.compare_exchange_strong(none, item.value("seq", 0LL));
    return item.value("seq", 0LL) != hidden;
  });
  for (int sync = 0; sync < 5; ++sync) {
    const SyncOutcome outcome = b.engine.syncNow(b.repo());
    if (sync == 0) {
      EXPECT_NE(statusLine(outcome).find("не применено: 1 (запись №"), std::string::npos) << statusLine(outcome);
    }
    a.engine.syncNow(a.repo());
  }
  ASSERT_GT(hidden, 0);

  pg.heal();
  EXPECT_EQ(b.valueOf(reading), 7.7);
  pg.expectSameJournals();
}

TEST(SyncTamperedPulls, ATableThatStaysDifferentIsSentAgainOnlyAFewTimes) {
  ProxiedGroup pg;
  Device& a = pg.g.a;
  Device& b = pg.g.b;
  a.db().execute("INSERT INTO rules (id, text, updated_at, device_id) VALUES ('r1', 'правило', ?, ?)",
                 {a.repo().nowIso(), a.repo().deviceId()});
  a.engine.syncNow(a.repo());
  b.engine.syncNow(b.repo());
  // b drops the rule without a new stamp and without telling anyone: no sending of it can settle that.
  b.db().execute("UPDATE rules SET deleted = 1 WHERE id = 'r1'");
  b.db().execute("DELETE FROM outbox");

  int quiet_rounds = 0;
  for (int round = 0; round < 20 && quiet_rounds < 2; ++round) {
    int moved = 0;
    for (Device* device : {&a, &b}) {
      const SyncOutcome outcome = device->engine.syncNow(device->repo());
      moved += outcome.sent + outcome.received;
    }
    quiet_rounds = moved == 0 ? quiet_rounds + 1 : 0;
  }
  EXPECT_EQ(quiet_rounds, 2) << "the devices never came to rest";
  for (Device* device : {&a, &b}) {
    const Json repushed = Json::parse(device->repo().getSetting("sync_check"));
    EXPECT_EQ(repushed["rules"]["n"], 3) << "three points in a row, then it waits for the tables to agree";
  }
}

}  // namespace
}  // namespace velun
