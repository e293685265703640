#include <gtest/gtest.h>

#include <vector>

#include "site/site_fixture.hpp"

namespace velun::testing {
namespace {

using SiteRelayPages = SiteTest;
VELUN_ON_EVERY_RELAY_STORE(SiteRelayPages);

std::vector<long long> seqsOf(const Json& page) {
  std::vector<long long> seqs;
  for (const auto& item : page["items"]) seqs.push_back(item["seq"].get<long long>());
  return seqs;
}

TEST_P(SiteRelayPages, PagesFollowTheCursor) {
  const TestGroup group = registered();
  std::vector<std::string> blobs;
  for (int count = 0; count < 7; ++count) blobs.push_back(blobOfChars(16));
  push(group, std::vector<std::string>(blobs.begin(), blobs.begin() + 5), "device-a");
  push(group, std::vector<std::string>(blobs.begin() + 5, blobs.end()), "device-b");

  struct Case {
    long long after;
    long long limit;
    std::vector<long long> seqs;
    long long last;
    bool more;
  };
  const Case cases[] = {
      {0, 3, {1, 2, 3}, 3, true},
      {3, 3, {4, 5, 6}, 6, true},
      {6, 3, {7}, 7, false},
      {0, 7, {1, 2, 3, 4, 5, 6, 7}, 7, false},  // exactly the rest: nothing more
      {2, 500, {3, 4, 5, 6, 7}, 7, false},
      {7, 3, {}, 7, false},                     // an empty page keeps the cursor
      {50, 3, {}, 50, false},                   // even one past the end
  };
  for (const auto& c : cases) {
    const Json page = pull(group, c.after, c.limit);
    EXPECT_EQ(seqsOf(page), c.seqs) << "after " << c.after << ", limit " << c.limit;
    EXPECT_EQ(page["last"], c.last) << "after " << c.after;
    EXPECT_EQ(page["more"], c.more) << "after " << c.after;
  }

  const Json all = pull(group, 0, 500);
  ASSERT_EQ(all["items"].size(), blobs.size());
  for (size_t index = 0; index < blobs.size(); ++index) {
    EXPECT_EQ(all["items"][index]["blob"], blobs[index]);
    EXPECT_EQ(all["items"][index]["device"], index < 5 ? "device-a" : "device-b") << "the device that pushed it";
  }
}

TEST_P(SiteRelayPages, CapsPagesByBytesButAlwaysCarriesOneItem) {
  const TestGroup group = registered();
  // Against a cap of 1000 bytes: two fit, the third does not; an item above the cap comes alone.
  push(group, {blobOfChars(400), blobOfChars(400), blobOfChars(400), blobOfChars(1200), blobOfChars(40),
               blobOfChars(40), blobOfChars(40)});
  const std::vector<std::vector<long long>> expected{{1, 2}, {3}, {4}, {5, 6, 7}};

  long long after = 0;
  for (size_t index = 0; index < expected.size(); ++index) {
    const Json page = pull(group, after, 500);
    EXPECT_EQ(seqsOf(page), expected[index]) << "page " << index;
    EXPECT_EQ(page["more"], index + 1 < expected.size()) << "page " << index;
    after = page["last"].get<long long>();
  }
  EXPECT_EQ(after, 7);
}

}  // namespace
}  // namespace velun::testing
