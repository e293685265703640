#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/journal/events_write.hpp"
#include "site/site_fixture.hpp"
#include "site/sync_devices.hpp"

namespace velun::testing {
namespace {

// A relay that drops a blob once the device that pushed it pushes the same item id again.
class SiteRelayRetention : public SiteTest {
 protected:
  SiteRelayRetention() { siteArgs = {"--retention", "superseded"}; }

  void pushIds(const SiteProcess& relay, const TestGroup& group, const std::string& device,
               const std::vector<std::string>& ids, std::vector<std::string>& pushed) const {
    std::vector<std::string> blobs;
    for (size_t index = 0; index < ids.size(); ++index) blobs.push_back(blobOfChars(16));
    const HttpResponse answer = callAt(relay, group, {.action = "push", .body = pushBody(blobs, ids), .device = device});
    ASSERT_EQ(answer.status, 200) << answer.body;
    pushed.insert(pushed.end(), blobs.begin(), blobs.end());
  }
};
VELUN_ON_EVERY_RELAY_STORE(SiteRelayRetention);

std::vector<long long> seqsOf(const Json& items) {
  std::vector<long long> seqs;
  for (const auto& item : items) seqs.push_back(item["seq"].get<long long>());
  return seqs;
}

TEST_P(SiteRelayRetention, DropsOnlyWhatTheSameDeviceSupersededAndOnlyWhenSwitchedOn) {
  struct Push {
    std::string device;
    std::vector<std::string> ids;
  };
  struct Case {
    const char* what;
    bool retention;
    std::vector<Push> pushes;
    std::vector<long long> kept;
  };
  const Case cases[] = {
      {"the same device's newer push drops the older", true,
       {{"device-a", {"events:1", "events:2"}}, {"device-a", {"events:1"}}}, {2, 3}},
      {"another device's older blob stays, its own newer one drops only its own", true,
       {{"device-a", {"events:1"}}, {"device-b", {"events:1"}}, {"device-b", {"events:1"}}}, {1, 3}},
      {"an id twice in one push keeps the later", true, {{"device-a", {"events:1", "events:1", "events:2"}}}, {2, 3}},
      {"the same row id in another table is another item", true,
       {{"device-a", {"events:1"}}, {"device-a", {"rules:1"}}, {"device-a", {"events:10"}}}, {1, 2, 3}},
      {"switched off, everything stays", false,
       {{"device-a", {"events:1", "events:2"}}, {"device-a", {"events:1"}}, {"device-a", {"events:1"}}}, {1, 2, 3, 4}},
  };
  // The same data, served by a relay with the switch off.
  const std::unique_ptr<SiteProcess> keepsAll = another();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SiteProcess& relay = c.retention ? *site : *keepsAll;
    const TestGroup group = registered();
    std::vector<std::string> pushed;
    for (const auto& push : c.pushes) pushIds(relay, group, push.device, push.ids, pushed);

    const Json items = pullAll(group);
    EXPECT_EQ(seqsOf(items), c.kept);
    // A kept item is the very blob pushed at its seq.
    for (const auto& item : items) {
      const auto seq = item["seq"].get<size_t>();
      ASSERT_TRUE(seq >= 1 && seq <= pushed.size()) << "seq " << seq;
      EXPECT_EQ(item["blob"], pushed[seq - 1]) << "seq " << seq;
    }
  }
  EXPECT_EQ(keepsAll->stop(), 0);
}

TEST_P(SiteRelayRetention, PagesRunAcrossTheDroppedSeqs) {
  const TestGroup group = registered();
  std::vector<std::string> pushed;
  pushIds(*site, group, "device-a", {"events:1", "events:2", "events:3", "events:4", "events:5", "events:6"}, pushed);
  pushIds(*site, group, "device-a", {"events:2", "events:4"}, pushed);  // seqs 2 and 4 go

  struct Case {
    long long after;
    long long limit;
    std::vector<long long> seqs;
    long long last;
    bool more;
  };
  const Case cases[] = {
      {0, 2, {1, 3}, 3, true},
      {3, 2, {5, 6}, 6, true},
      {6, 2, {7, 8}, 8, false},
      {1, 1, {3}, 3, true},  // a cursor just before a hole
      {2, 1, {3}, 3, true},  // and one inside it
      {8, 2, {}, 8, false},
  };
  for (const auto& c : cases) {
    const Json page = pull(group, c.after, c.limit);
    EXPECT_EQ(seqsOf(page["items"]), c.seqs) << "after " << c.after << ", limit " << c.limit;
    EXPECT_EQ(page["last"], c.last) << "after " << c.after;
    EXPECT_EQ(page["more"], c.more) << "after " << c.after;
  }
}

TEST_P(SiteRelayRetention, AFreshDeviceStillGetsEveryRowsLatestVersion) {
  const std::string group = newId();
  const std::string key = base64UrlEncode(randomBytes(32));
  Device a, b, fresh;
  a.join(site->url(), group, key);
  b.join(site->url(), group, key);
  a.reading(5.5);
  const std::string changed = a.reading(6.1);
  a.engine.syncNow(a.repo(), true);
  b.reading(7.2);
  b.engine.syncNow(b.repo());
  // Pushed again by the same device: its first version is dropped from the relay.
  ASSERT_EQ(deleteEvent(a.repo(), changed), 1);
  a.engine.syncNow(a.repo());
  b.engine.syncNow(b.repo());
  a.engine.syncNow(a.repo());
  std::vector<long long> seqs;
  for (Json page = Json{{"last", 0}, {"more", true}}; page["more"] == true;) {
    page = a.engine.request(a.repo(), "pull", {{"after", page["last"]}, {"limit", 500}});
    for (const long long seq : seqsOf(page["items"])) seqs.push_back(seq);
  }
  ASSERT_FALSE(seqs.empty());
  ASSERT_LT(static_cast<long long>(seqs.size()), seqs.back()) << "the relay dropped the superseded blobs";

  fresh.join(site->url(), group, key);
  // A hole is asked for again on a few syncs and then let go. The others then take the fresh diary's
  // own first rows, so all three hold the same.
  SyncOutcome last = fresh.engine.syncNow(fresh.repo());
  for (int round = 0; round < 6 && last.failed > 0; ++round) last = fresh.engine.syncNow(fresh.repo());
  EXPECT_EQ(last.failed, 0) << "the holes are not reported for good";
  for (Device* device : {&a, &b, &a, &fresh}) device->engine.syncNow(device->repo());
  expectSameTables(a, fresh);
  expectSameTables(b, fresh);
}

}  // namespace
}  // namespace velun::testing
