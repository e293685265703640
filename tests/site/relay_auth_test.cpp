/*
 * Checks how a relay decides whom to believe: which push may register a group, which key judges
 * later requests, which stamps and signatures are refused, and what becomes of a push sent twice.
 * Each test sends signed calls over HTTP and then pulls, because the stored items show whether a
 * refused request left a trace. Most intruders here share the group's id but hold another key,
 * which rekeyed() provides.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "site/site_fixture.hpp"

namespace velun::testing {
namespace {

using SiteRelayAuth = SiteTest;
VELUN_ON_EVERY_RELAY_STORE(SiteRelayAuth);

TEST_P(SiteRelayAuth, RegistersAGroupOnlyByASignedPushThatBringsItsKey) {
  // The group exists only on the test's side so far, so even correctly signed calls must get 404.
  const TestGroup group = TestGroup::make();
  // The app probes a server by these words before it decides to register.
  for (const RelayCall& probe : {RelayCall{.action = "pull", .body = pullBody(0, 1)},
                                  RelayCall{.action = "push", .body = pushBody({})}}) {
    const HttpResponse unknown = call(group, probe);
    EXPECT_EQ(unknown.status, 404) << probe.action;
    EXPECT_NE(errorOf(unknown).find("группа не найдена"), std::string::npos) << probe.action;
  }
  EXPECT_EQ(call(group, {.action = "pull", .body = pullBody(0, 1), .registering = true}).status, 404)
      << "a pull never registers";

  // The request brings the group's own key in its header but is signed with the stranger's, so the
  // two do not match. The pull after it must still get 404, since a 401 there would mean the group
  // had been registered.
  const TestGroup stranger = group.rekeyed();
  const HttpResponse mismatched = call(group, {.action = "push", .body = pushBody({blobOfChars(8)}), .registering = true,
                                               .signingKey = stranger.authKey});
  EXPECT_EQ(mismatched.status, 401) << "verified with the key it brings";
  EXPECT_EQ(call(group, {.action = "pull", .body = pullBody(0, 1)}).status, 404) << "and registered nothing";

  // A push without items is enough to register, and it leaves the group empty with its counter at
  // 0.
  const HttpResponse registering = call(group, {.action = "push", .body = pushBody({}), .registering = true});
  ASSERT_EQ(registering.status, 200) << registering.body;
  EXPECT_EQ(pull(group, 0, 500), Json::parse(R"({"items": [], "last": 0, "more": false})"));
}

TEST_P(SiteRelayAuth, KeepsTheKeyAGroupWasRegisteredWith) {
  const TestGroup owner = registered();
  const TestGroup intruder = owner.rekeyed();

  // The intruder's request is consistent in itself, signed with the very key it brings, so only
  // the key already on record can refuse it.
  EXPECT_EQ(call(intruder, {.action = "push", .body = pushBody({blobOfChars(8)}), .registering = true}).status, 401);
  EXPECT_EQ(call(intruder, {.action = "pull", .body = pullBody(0, 10)}).status, 401);
  // Another device of the group registering again, and a signed push naming some other key: both
  // are judged by the registered key, and neither changes it.
  EXPECT_EQ(call(owner, {.action = "push", .body = pushBody({blobOfChars(8)}), .registering = true}).status, 200);
  // The tweak is applied after signing, and the signature does not cover headers other than the
  // stamp, so the owner's signature still holds with the extra key attached.
  const auto offer_intruder_key = [&](std::vector<HttpHeader>& headers) {
    headers.push_back({"X-Auth-Key", intruder.authKeyHex()});
  };
  EXPECT_EQ(call(owner, {.action = "push", .body = pushBody({blobOfChars(8)}), .tweak = offer_intruder_key}).status, 200);

  EXPECT_EQ(call(intruder, {.action = "pull", .body = pullBody(0, 10)}).status, 401);
  // The owner pushed one item twice; a third would come from the intruder.
  EXPECT_EQ(pullAll(owner).size(), 2u) << "only the owner's pushes were kept";
}

TEST_P(SiteRelayAuth, RefusesForgedOrStaleRequestsWithoutRepeatingTheKey) {
  const TestGroup group = registered();
  const TestGroup stranger = group.rekeyed();
  const auto seconds_from_now = [](long long shift) { return std::to_string(unixNow() + shift); };
  const auto drop_signature = [](std::vector<HttpHeader>& headers) {
    std::erase_if(headers, [](const HttpHeader& header) { return header.name == "X-Sig"; });
  };
  const auto cut_signature = [](std::vector<HttpHeader>& headers) {
    for (auto& header : headers) {
      // A hex HMAC-SHA256 is 64 characters, so 40 is still valid hex of even length and only the
      // length is wrong.
      if (header.name == "X-Sig") header.value.resize(40);
    }
  };
  // The field `says` is a piece of the error text the answer must contain; it is not looked at
  // when the status is 200.
  struct Case {
    const char* what;
    RelayCall call;
    int status;
    const char* says;
  };
  const std::string body = pushBody({blobOfChars(8)});
  // A request that is malformed expects 400, and one that is well formed but does not hold up
  // expects 401. All cases but the last must store nothing, so the final count of 1 covers the
  // whole table.
  const Case cases[] = {
      {"signed with another key", {.action = "push", .body = body, .signingKey = stranger.authKey}, 401, "подпись"},
      {"body changed after signing", {.action = "push", .body = body, .signedBody = pushBody({blobOfChars(12)})}, 401, "подпись"},
      {"stamped two minutes ago", {.action = "push", .body = body, .timestamp = seconds_from_now(-2 * kTimeWindow)}, 401, "1 мин"},
      {"stamped two minutes ahead", {.action = "push", .body = body, .timestamp = seconds_from_now(2 * kTimeWindow)}, 401, "часами"},
      {"stamp not a number", {.action = "push", .body = body, .timestamp = "17e8"}, 400, "X-Ts"},
      {"no signature", {.action = "push", .body = body, .tweak = drop_signature}, 400, "X-Sig"},
      {"signature cut short", {.action = "push", .body = body, .tweak = cut_signature}, 400, "X-Sig"},
      {"half a minute late, inside the window", {.action = "push", .body = body, .timestamp = seconds_from_now(-kTimeWindow / 2)}, 200, ""},
  };
  for (const auto& c : cases) {
    const HttpResponse answer = call(group, c.call);
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
    if (c.status == 200) continue;
    EXPECT_NE(errorOf(answer).find(c.says), std::string::npos) << c.what << ": " << answer.body;
    // An error text must not give away the group's key, whatever the reason for refusing.
    EXPECT_EQ(answer.body.find(group.authKeyHex()), std::string::npos) << c.what;
  }
  EXPECT_EQ(pullAll(group).size(), 1u) << "only the request inside the window was kept";
}

// A lost answer makes the device send the same signed push again, and anyone who captured it may
// replay it while its time stamp holds: either way its items are kept once, whichever relay process
// hears it and after a restart, and the sender hears the answer of the first time.
TEST_P(SiteRelayAuth, KeepsASignedPushSentAgainOnlyOnce) {
  const TestGroup group = registered();
  // One second in the past, so that the push stamped with the current time further down has a
  // different stamp and signature. Within the same second the two would otherwise be identical and
  // count as a repeat.
  const std::string stamp = std::to_string(unixNow() - 1);
  const RelayCall first{.action = "push", .body = pushBody({blobOfChars(8), blobOfChars(8)}), .timestamp = stamp};
  RelayCall other_device = first;
  other_device.device = "device-b";  // the device is not signed: a replay may name another

  ASSERT_EQ(call(group, first).status, 200);
  const std::pair<const char*, RelayCall> again[] = {{"the same request", first}, {"naming another device", other_device}};
  for (const auto& [what, repeat] : again) {
    const HttpResponse answer = call(group, repeat);
    EXPECT_EQ(answer.status, 200) << what;
    // The repeat reports 2 stored items, as the first push did, though it adds none.
    EXPECT_EQ(Json::parse(answer.body, nullptr, false), Json::parse(R"({"ok": true, "stored": 2})")) << what;
  }
  // Remembered pushes have to outlive the process, so the same request is sent once more to a
  // relay started anew.
  site->kill();
  start();
  EXPECT_EQ(call(group, first).status, 200) << "after a restart";

  // The same body under a new stamp is a new push, even with the same item ids: 2 items from the
  // first and 2 from this one make the 4 below.
  const RelayCall restamped{.action = "push", .body = first.body, .timestamp = std::to_string(unixNow())};
  EXPECT_EQ(call(group, restamped).status, 200);
  const Json items = pullAll(group);
  ASSERT_EQ(items.size(), 4u) << "the first push once and the newly signed one: " << items.dump();
  // The replay that named device-b must not have added items or changed whose they are.
  for (const auto& item : items) EXPECT_EQ(item["device"], "device-a");
}

}  // namespace
}  // namespace velun::testing
