// Any local program can open sockets to our servers without a key. Held idle or dripping a head a byte
// at a time, they must not keep the page, an API client or a device pulling from the relay waiting.

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <memory>
#include <string>

#include "core/api/api_server.hpp"
#include "host/bridge/bridge_server.hpp"
#include "host/platform/headless/headless_platform.hpp"
#include "site/relay_client.hpp"
#include "site/site_process.hpp"
#include "support/held_sockets.hpp"
#include "support/temp_dir.hpp"

namespace velun {
namespace {

constexpr size_t kIdle = 1000;
constexpr size_t kSlow = 1000;
constexpr int kRequests = 30;
constexpr int kMostRequests = 100'000;
const std::string kKey = "0123456789abcdef0123456789abcdef";

// One server under attack and the request its own client makes: true when answered as it should be.
struct Target {
  int port = 0;
  std::function<bool(bool fresh_connection)> request;
};

class HeldSocketsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_GE(testing::raiseDescriptorLimit(), 2 * (kIdle + kSlow) + 1000) << "room for both ends of every socket";
  }

  // The client alternates between a kept-alive connection and a fresh one: the page keeps its
  // connections, a program calling the API may open one per request.
  void expectEveryRequestAnswered(const Target& target) {
    testing::HeldSockets attack(target.port, kIdle, kSlow);
    attack.waitUntilOpened();
    ASSERT_EQ(attack.opened(), kIdle + kSlow) << "the attack is in place before the client asks";
    // The client goes on until the attack has come back in full once more, so it asks while the server
    // is closing and taking in held sockets, not only after.
    const size_t cycled = attack.closedByServer() + kIdle + kSlow;
    for (int index = 0; index < kRequests || (attack.closedByServer() < cycled && index < kMostRequests); ++index) {
      ASSERT_TRUE(target.request(index % 2 == 1)) << "request " << index << " went unanswered";
    }
  }

  testing::TempDir dir;
};

// The client's patience: far beyond any answer, so a request counts as unanswered only when it waits out
// the attack.
void patient(httplib::Client& client) {
  client.set_connection_timeout(10, 0);
  client.set_read_timeout(10, 0);
  client.set_write_timeout(10, 0);
  client.set_keep_alive(true);
}

TEST_F(HeldSocketsTest, ThePageIsAnsweredWhileSocketsAreHeldAgainstTheBridge) {
  AppCore app(AppCore::Options{.dataDir = dir.path() / "data"});
  app.start();
  HeadlessPlatform platform(app.state());
  BridgeServer bridge(app, platform);
  bridge.start();
  httplib::Client kept("127.0.0.1", bridge.port());
  patient(kept);
  const httplib::Headers token{{"X-Velun-Token", bridge.token()}};
  expectEveryRequestAnswered({bridge.port(), [&](bool fresh) {
                                httplib::Client once("127.0.0.1", bridge.port());
                                patient(once);
                                auto res = (fresh ? once : kept).Post("/rpc/appState", token, "{}", "application/json");
                                return res && res->status == 200;
                              }});
  bridge.stop();
  app.stop();
}

TEST_F(HeldSocketsTest, AnApiClientIsAnsweredWhileSocketsAreHeldAgainstTheLocalApi) {
  ApiServer server(std::make_shared<ApiState>());
  const int port = server.start("127.0.0.1", 0, kKey, [](const ApiRequest&) { return ApiAnswer{200, "{}"}; });
  httplib::Client kept("127.0.0.1", port);
  patient(kept);
  const httplib::Headers key{{"Authorization", "Bearer " + kKey}};
  expectEveryRequestAnswered({port, [&](bool fresh) {
                                httplib::Client once("127.0.0.1", port);
                                patient(once);
                                auto res = (fresh ? once : kept).Get("/api/v1/journal", key);
                                return res && res->status == 200;
                              }});
}

TEST_F(HeldSocketsTest, ADeviceIsAnsweredWhileSocketsAreHeldAgainstTheRelay) {
  testing::SiteProcess site(dir.path() / "site", {});
  const testing::TestGroup group = testing::TestGroup::make();
  ASSERT_EQ(sendRelay(site.url(), group, {.action = "push", .body = testing::pushBody({}), .registering = true}).status,
            200);
  const int port = std::stoi(site.url().substr(site.url().rfind(':') + 1));
  expectEveryRequestAnswered({port, [&](bool) {
                                try {
                                  const HttpResponse answer =
                                      sendRelay(site.url(), group,
                                                {.action = "pull", .body = testing::pullBody(0, 10),
                                                 .timeout = std::chrono::seconds(10)});
                                  return answer.status == 200;
                                } catch (const HttpError&) {
                                  return false;
                                }
                              }});
  EXPECT_EQ(site.stop(), 0);
}

}  // namespace
}  // namespace velun
