#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "site/site_fixture.hpp"

namespace velun::testing {
namespace {

using SiteRelayDurability = SiteTest;
VELUN_ON_EVERY_RELAY_STORE(SiteRelayDurability);

TEST_P(SiteRelayDurability, KeepsEveryAcknowledgedItemAndItsSeqAfterAKill) {
  const TestGroup group = registered();
  push(group, {blobOfChars(40), blobOfChars(40)}, "device-a");
  push(group, {blobOfChars(400)}, "device-b");
  push(group, {blobOfChars(40), blobOfChars(40), blobOfChars(40)}, "device-a");
  const Json acknowledged = pullAll(group);
  ASSERT_EQ(acknowledged.size(), 6u);

  site->kill();
  start();

  EXPECT_EQ(pullAll(group), acknowledged) << "same items, seqs and devices";
  push(group, {blobOfChars(40)});
  const Json after_restart = pull(group, 6, 10);
  ASSERT_EQ(after_restart["items"].size(), 1u);
  EXPECT_EQ(after_restart["items"][0]["seq"], 7) << "seqs go on growing";
}

TEST_P(SiteRelayDurability, ConcurrentPushesAreSeenOnceAndInCommitOrder) {
  const TestGroup group = registered();
  constexpr int kPushers = 4;
  constexpr int kPushesEach = 15;
  constexpr size_t kTotal = kPushers * kPushesEach * 2;

  std::atomic<int> finished{0};
  std::vector<std::thread> pushers;
  for (int pusher = 0; pusher < kPushers; ++pusher) {
    pushers.emplace_back([&, pusher] {
      for (int round = 0; round < kPushesEach; ++round) {
        const auto answer = call(group, {.action = "push", .body = pushBody({blobOfChars(40), blobOfChars(40)}),
                                         .device = "device-" + std::to_string(pusher)});
        EXPECT_EQ(answer.status, 200) << answer.body;
      }
      ++finished;
    });
  }

  // Reading while they write: an item committed after one already seen would be skipped for good,
  // since the cursor has passed it.
  std::map<long long, std::string> seen;
  long long after = 0;
  for (bool caught_up = false; !caught_up;) {
    const bool all_pushed = finished == kPushers;  // read before the pull, which then sees every push
    const Json page = pull(group, after, 7);
    if (!page.is_object()) break;
    for (const auto& item : page["items"]) {
      const long long seq = item["seq"].get<long long>();
      EXPECT_GT(seq, after) << "seqs only grow";
      EXPECT_TRUE(seen.emplace(seq, item["blob"].get<std::string>()).second) << "seq " << seq << " came twice";
      after = seq;
    }
    EXPECT_EQ(page["last"], after);
    caught_up = all_pushed && page["more"] == false;
  }
  for (auto& pusher : pushers) pusher.join();

  EXPECT_EQ(seen.size(), kTotal) << "every pushed item was seen while pushes went on";
  const Json all = pullAll(group);
  ASSERT_EQ(all.size(), kTotal);
  for (const auto& item : all) {
    EXPECT_EQ(seen[item["seq"].get<long long>()], item["blob"]) << "the reader saw each item as stored";
  }
}

// Relay processes on one store share nothing but the store: pushes racing through all of them still
// number the group once each, with no gap, and every process hands out the same history.
TEST_P(SiteRelayDurability, SeveralProcessesNumberOneGroupWithoutGapOrRepeat) {
  const TestGroup group = registered();
  std::vector<std::unique_ptr<SiteProcess>> others;
  others.push_back(another());
  others.push_back(another());
  const std::vector<const SiteProcess*> relays{site.get(), others[0].get(), others[1].get()};
  constexpr int kPushers = 6;
  constexpr int kPushesEach = 10;
  constexpr size_t kBlobsEach = 3;

  std::vector<std::thread> pushers;
  for (int pusher = 0; pusher < kPushers; ++pusher) {
    pushers.emplace_back([&, pusher] {
      for (int round = 0; round < kPushesEach; ++round) {
        const auto answer = callAt(*relays[pusher % relays.size()], group,
                                   {.action = "push", .body = pushBody(std::vector<std::string>(kBlobsEach, blobOfChars(12))),
                                    .device = "device-" + std::to_string(pusher)});
        EXPECT_EQ(answer.status, 200) << answer.body;
      }
    });
  }
  for (auto& pusher : pushers) pusher.join();

  const Json all = pullAll(group);
  ASSERT_EQ(all.size(), kPushers * kPushesEach * kBlobsEach);
  std::map<std::string, int> per_device;
  for (size_t index = 0; index < all.size(); ++index) {
    EXPECT_EQ(all[index]["seq"], index + 1) << "seqs run on without a gap";
    ++per_device[all[index]["device"].get<std::string>()];
  }
  for (const auto& [device, count] : per_device) EXPECT_EQ(count, kPushesEach * static_cast<int>(kBlobsEach)) << device;
  for (const auto& other : others) EXPECT_TRUE(pullAll(group, other.get()) == all) << "the same history from every process";
  for (auto& other : others) EXPECT_EQ(other->stop(), 0);
}

}  // namespace
}  // namespace velun::testing
