#include "host/bridge/bridge_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "support/temp_dir.hpp"

namespace velun {
namespace {

// Records what the bridge asked the desktop to do.
class RecordingPlatform final : public Platform {
 public:
  void openUrl(const std::string& url) override { opened.push_back(url); }
  // Addresses and paths share one list, so a single emptiness check shows that neither kind was
  // opened.
  void openPath(const std::filesystem::path& path) override { opened.push_back(path.string()); }
  void notify(const std::string&, const std::string&) override {}
  bool notificationsAllowed(const std::string&) override { return true; }
  void pageListening(bool open) override { pages += open ? 1 : -1; }
  std::vector<std::string> opened;
  // Atomic because the bridge changes it while serving the event stream and the test thread reads
  // it.
  std::atomic<int> pages = 0;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<AppCore>(AppCore::Options{.dataDir = dir.path() / "data"});
    app->start();
    bridge = std::make_unique<BridgeServer>(*app, platform);
    bridge->start();
    // Created after start(), when the bridge has a port to report.
    client = std::make_unique<httplib::Client>("127.0.0.1", bridge->port());
  }
  void TearDown() override {
    // The bridge works on a reference to the core, so it must stop first.
    bridge->stop();
    app->stop();
  }

  httplib::Headers withToken(httplib::Headers headers = {}) {
    // The headers are a copy, so a caller's own set is extended without being changed.
    headers.emplace("X-Velun-Token", bridge->token());
    return headers;
  }
  httplib::Result rpc(const std::string& op, const Json& args, httplib::Headers headers) {
    return client->Post(("/rpc/" + op).c_str(), headers, args.dump(), "application/json");
  }

  // Destruction runs from the bottom up: the bridge goes before the core and platform it refers
  // to, and the folder goes last.
  testing::TempDir dir;
  RecordingPlatform platform;
  std::unique_ptr<AppCore> app;
  std::unique_ptr<BridgeServer> bridge;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(BridgeTest, RefusesRequestsWithoutTokenOrFromForeignHostsAndOrigins) {
  const std::string port = std::to_string(bridge->port());
  struct Case {
    const char* what;
    httplib::Headers headers;
    bool pageServed;  // the page's own files carry nothing secret
  };
  const Case cases[] = {
      {"no token", {}, true},
      {"wrong token", {{"X-Velun-Token", "abc"}}, true},
      {"token only in a cookie", {{"Cookie", "velun_token=" + bridge->token()}}, true},
      {"rebinding host", withToken({{"Host", "attacker.example:" + port}}), false},
      {"other port", withToken({{"Host", "127.0.0.1:1"}}), false},
      {"foreign origin", withToken({{"Origin", "http://attacker.example"}}), false},
  };
  for (const auto& c : cases) {
    auto res = rpc("setTestMode", {{"on", true}}, c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 403) << c.what;
    // Without the token the page learns how to get the right address, not that something broke.
    EXPECT_EQ(Json::parse(res->body).value("title", "") == "Откройте ссылку, которую показало приложение", c.pageServed)
        << c.what << ": " << res->body;
    EXPECT_EQ(client->Get("/events", c.headers)->status, 403) << c.what;
    EXPECT_EQ(client->Get("/", c.headers)->status, c.pageServed ? 200 : 403) << c.what;
  }
  EXPECT_EQ(app->state().get("testMode"), false) << "nothing ran";

  auto ok = rpc("setTestMode", {{"on", true}}, withToken({{"Origin", "http://127.0.0.1:" + port}}));
  EXPECT_EQ(ok->status, 200);
}

TEST_F(BridgeTest, HandsTheTokenOnlyInTheFragmentAndNeverSetsACookie) {
  // Browsers do not send the part after `#` to a server, so the token stays out of the request
  // line.
  EXPECT_EQ(bridge->entryUrl(), "http://127.0.0.1:" + std::to_string(bridge->port()) + "/#t=" + bridge->token());
  // The old entry address is an ordinary page now: no cookie, and no redirect built from the request.
  for (const std::string& path : {"/?t=" + bridge->token(), "//evil.example/x?t=" + bridge->token()}) {
    // A path that begins with two slashes would mean another host if it were echoed into a
    // Location header.
    auto res = client->Get(path.c_str());
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_FALSE(res->has_header("Set-Cookie")) << path;
    EXPECT_FALSE(res->has_header("Location")) << path;
  }
}

TEST_F(BridgeTest, ServesThePageForEveryPath) {
  for (const char* path : {"/", "/index.html", "/journal", "/settings/dev"}) {
    auto res = client->Get(path, withToken());
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_NE(res->body.find("ИИ-велунор"), std::string::npos) << path;
  }
}

TEST_F(BridgeTest, AnswersOperationsAndErrorsInRussian) {
  auto state = rpc("appState", Json::object(), withToken());
  ASSERT_EQ(state->status, 200);
  EXPECT_EQ(Json::parse(state->body)["ready"], true);

  EXPECT_EQ(rpc("noSuchThing", Json::object(), withToken())->status, 404);
  // Posted directly because rpc() dumps a Json value and so cannot send a broken body.
  auto bad_json = client->Post("/rpc/appState", withToken(), "{", "application/json");
  EXPECT_EQ(bad_json->status, 400);
  EXPECT_EQ(Json::parse(bad_json->body)["error"], "тело запроса: не JSON");

  auto script = rpc("openUrl", {{"url", "javascript:alert(1)"}}, withToken());
  EXPECT_EQ(script->status, 400);
  EXPECT_NE(Json::parse(script->body)["error"].get<std::string>().find("не открываются"), std::string::npos);
  auto outside = rpc("openPath", {{"path", "/etc/passwd"}}, withToken());
  EXPECT_EQ(outside->status, 400);
  EXPECT_EQ(Json::parse(outside->body)["error"], "открываются только файлы из папки «Загрузки»");
  // Checked before the valid address is opened, so it covers both refusals above.
  EXPECT_TRUE(platform.opened.empty());

  EXPECT_EQ(rpc("openUrl", {{"url", "https://example.org"}}, withToken())->status, 200);
  EXPECT_EQ(platform.opened, std::vector<std::string>{"https://example.org"});
}

// A plain TCP connection to the bridge, closed when it goes.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A constructor cannot use ASSERT macros, which return from the function, so the outcome is
    // kept for the test to check through connected().
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  [[nodiscard]] bool connected() const { return connected_; }
  // A failed assertion here leaves only this method; the calling test carries on.
  void send(const std::string& text) { ASSERT_EQ(::send(fd_, text.data(), text.size(), 0), static_cast<ssize_t>(text.size())); }
  // Reads until `wanted` has arrived or the time is up; yields everything read.
  std::string readUntil(const std::string& wanted, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // Text from earlier calls is kept and searched too, so a second wait also returns the headers
    // read by the first.
    while (received_.find(wanted) == std::string::npos) {
      // The remaining time is worked out anew on each pass, so many small reads share one limit
      // instead of restarting it.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      // Zero means the peer closed and a negative value an error; either way the caller gets what
      // has arrived so far.
      if (got <= 0) break;
      received_.append(buffer, static_cast<size_t>(got));
    }
    return received_;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string received_;
};

TEST_F(BridgeTest, AnotherProcessCannotBindTheBridgesPort) {
  // What a second process of the same user would try: both reuse options, the same address and port.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(bridge->port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Read straight after bind, before another call can overwrite errno.
  EXPECT_EQ(errno, EADDRINUSE);
  ::close(sock);
}

TEST_F(BridgeTest, HeldIdleConnectionsLeaveThePageAndItsEventStreamAnswering) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  // All 64 connections stay open to the end of the test, so a server that gave each a worker from
  // a small pool would have none left.
  for (int count = 0; count < 64; ++count) {
    idle.push_back(std::make_unique<RawConnection>(bridge->port()));
    ASSERT_TRUE(idle.back()->connected());
  }
  // No blank line follows, so the server is still waiting for the rest of the headers.
  idle[0]->send("POST /rpc/appState HTTP/1.1\r\n");  // and one that stops half-way through its request

  const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge->port()) + "\r\n";
  const std::string token = "X-Velun-Token: " + bridge->token() + "\r\n";
  RawConnection events(bridge->port());
  const auto started = std::chrono::steady_clock::now();
  events.send("GET /events HTTP/1.1\r\n" + host + token + "\r\n");
  EXPECT_NE(events.readUntil("text/event-stream", std::chrono::seconds(1)).find("200 OK"), std::string::npos);
  EXPECT_EQ(platform.pages, 1) << "kept notifications go to the page that now listens";

  // Sent on a separate connection; the change it makes must then show up on the event stream that
  // is already open.
  auto answer = rpc("setTestMode", {{"on", true}}, withToken());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_NE(events.readUntil("testMode", std::chrono::seconds(1)).find("event: state"), std::string::npos);
  // One limit for the whole exchange, so an answer that came only after idle connections timed out
  // would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST_F(BridgeTest, RefusesHostileBodiesInRussianAndKeepsAnswering) {
  // 100,000 nested arrays against a limit of 64: a parser that recursed once per level could
  // exhaust its stack before refusing.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  auto res = client->Post("/rpc/addJournalRecord", withToken(), "{\"record\":" + deep + "}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(Json::parse(res->body)["error"], "тело запроса: вложенность глубже 64 уровней");
  // An ordinary call afterwards shows that the process survived.
  EXPECT_EQ(rpc("appState", Json::object(), withToken())->status, 200);
}

}  // namespace
}  // namespace velun
