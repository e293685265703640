// Any local program can open sockets to our servers without a key. Held idle or dripping a head a byte
// at a time, they must not keep the page, an API client or a device pulling from the relay waiting.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// 1,000 idle sockets (half of them asked one request first) and 1,000 dripping a head; then 2,000 that
// each asked first, so that only having shown the key sets the owner's connection apart.
const testing::HeldMix kAttacks[] = {{.silent = 500, .asking = 500, .dripping = 1000}, {.asking = 2000}};
constexpr size_t kHeld = 2000;
constexpr int kRequests = 30;
constexpr int kMostRequests = 100'000;
const std::string kKey = "0123456789abcdef0123456789abcdef";

// One server under attack and the request its own client makes: true when answered as it should be.
struct Target {
  int port = 0;
  std::function<bool(int index)> request;
};

// A connection kept open across the attack, as the page keeps its own: an answer that does not come on it
// (the server closed it to make room for others) counts as unanswered.
class KeptSocket {
 public:
  explicit KeptSocket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    timeval patience{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  }
  ~KeptSocket() { ::close(fd_); }
  KeptSocket(const KeptSocket&) = delete;
  KeptSocket& operator=(const KeptSocket&) = delete;

  /// Sends `request` and yields the status of its answer; 0 when none came on this connection.
  int ask(const std::string& request) {
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
    std::string got;
    size_t head_end = std::string::npos;
    size_t length = 0;
    char buffer[4096];
    while (head_end == std::string::npos || got.size() < head_end + 4 + length) {
      const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
      if (count <= 0) return 0;
      got.append(buffer, static_cast<size_t>(count));
      if (head_end == std::string::npos && (head_end = got.find("\r\n\r\n")) != std::string::npos) {
        const size_t field = got.find("Content-Length: ");
        if (field != std::string::npos && field < head_end) length = std::stoul(got.substr(field + 16));
      }
    }
    return got.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(got.substr(9, 3)) : 0;
  }

 private:
  int fd_;
};

class HeldSocketsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_GE(testing::raiseDescriptorLimit(), 2 * kHeld + 1000) << "room for both ends of every socket";
  }

  void expectEveryRequestAnswered(const Target& target) {
    for (const testing::HeldMix& mix : kAttacks) {
      SCOPED_TRACE(std::to_string(mix.asking) + " of the held sockets asked first");
      testing::HeldSockets attack(target.port, mix);
      attack.waitUntilOpened();
      ASSERT_EQ(attack.opened(), kHeld) << "the attack is in place before the client asks";
      // The client goes on until the attack has come back in full once more, so it asks while the server
      // is closing and taking in held sockets, not only after.
      const size_t cycled = attack.closedByServer() + kHeld;
      for (int index = 0; index < kRequests || (attack.closedByServer() < cycled && index < kMostRequests); ++index) {
        ASSERT_TRUE(target.request(index)) << "request " << index << " went unanswered";
      }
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

// Requests take turns: on a fresh connection (a program opening one per request), on a kept-alive client
// that may connect again (a browser), and on one connection that must stay open throughout (the page's
// own, which showed the key).
TEST_F(HeldSocketsTest, ThePageIsAnsweredWhileSocketsAreHeldAgainstTheBridge) {
  AppCore app(AppCore::Options{.dataDir = dir.path() / "data"});
  app.start();
  HeadlessPlatform platform(app.state());
  BridgeServer bridge(app, platform);
  bridge.start();
  httplib::Client kept("127.0.0.1", bridge.port());
  patient(kept);
  KeptSocket own(bridge.port());
  const httplib::Headers token{{"X-Velun-Token", bridge.token()}};
  const std::string raw = "POST /rpc/appState HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge.port()) +
                          "\r\nX-Velun-Token: " + bridge.token() + "\r\nContent-Length: 2\r\n\r\n{}";
  ASSERT_EQ(own.ask(raw), 200) << "the page has shown its token before the attack";
  expectEveryRequestAnswered({bridge.port(), [&](int index) {
                                if (index % 3 == 2) return own.ask(raw) == 200;
                                httplib::Client once("127.0.0.1", bridge.port());
                                patient(once);
                                httplib::Client& client = index % 3 == 0 ? once : kept;
                                auto res = client.Post("/rpc/appState", token, "{}", "application/json");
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
  KeptSocket own(port);
  const httplib::Headers key{{"Authorization", "Bearer " + kKey}};
  const std::string raw =
      "GET /api/v1/journal HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kKey + "\r\n\r\n";
  ASSERT_EQ(own.ask(raw), 200) << "the client has shown its key before the attack";
  expectEveryRequestAnswered({port, [&](int index) {
                                if (index % 3 == 2) return own.ask(raw) == 200;
                                httplib::Client once("127.0.0.1", port);
                                patient(once);
                                auto res = (index % 3 == 0 ? once : kept).Get("/api/v1/journal", key);
                                return res && res->status == 200;
                              }});
}

TEST_F(HeldSocketsTest, ADeviceIsAnsweredWhileSocketsAreHeldAgainstTheRelay) {
  testing::SiteProcess site(dir.path() / "site", {});
  const testing::TestGroup group = testing::TestGroup::make();
  ASSERT_EQ(sendRelay(site.url(), group, {.action = "push", .body = testing::pushBody({}), .registering = true}).status,
            200);
  const int port = std::stoi(site.url().substr(site.url().rfind(':') + 1));
  expectEveryRequestAnswered({port, [&](int) {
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
