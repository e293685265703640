#include "host/bridge/bridge_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/temp_dir.hpp"

namespace velun {
namespace {

// Records what the bridge asked the desktop to do.
class RecordingPlatform final : public Platform {
 public:
  void openUrl(const std::string& url) override { opened.push_back(url); }
  void openPath(const std::filesystem::path& path) override { opened.push_back(path.string()); }
  void notify(const std::string&, const std::string&) override {}
  std::vector<std::string> opened;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<AppCore>(AppCore::Options{.dataDir = dir.path() / "data"});
    app->start();
    bridge = std::make_unique<BridgeServer>(*app, platform);
    bridge->start();
    client = std::make_unique<httplib::Client>("127.0.0.1", bridge->port());
  }
  void TearDown() override {
    bridge->stop();
    app->stop();
  }

  httplib::Headers withToken(httplib::Headers headers = {}) {
    headers.emplace("Cookie", "velun_token=" + bridge->token());
    return headers;
  }
  httplib::Result rpc(const std::string& op, const Json& args, httplib::Headers headers) {
    return client->Post(("/rpc/" + op).c_str(), headers, args.dump(), "application/json");
  }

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
  };
  const Case cases[] = {
      {"no token", {}},
      {"wrong token", {{"Cookie", "velun_token=abc"}}},
      {"rebinding host", withToken({{"Host", "attacker.example:" + port}})},
      {"other port", withToken({{"Host", "127.0.0.1:1"}})},
      {"foreign origin", withToken({{"Origin", "http://attacker.example"}})},
  };
  for (const auto& c : cases) {
    auto res = rpc("setTestMode", {{"on", true}}, c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 403) << c.what;
    auto page = client->Get("/", c.headers);
    EXPECT_EQ(page->status, 403) << c.what;
  }
  EXPECT_EQ(app->state().get("testMode"), false) << "nothing ran";

  auto ok = rpc("setTestMode", {{"on", true}}, withToken({{"Origin", "http://127.0.0.1:" + port}}));
  EXPECT_EQ(ok->status, 200);
  auto header_token = rpc("appState", Json::object(), {{"X-Velun-Token", bridge->token()}});
  EXPECT_EQ(header_token->status, 200);
}

TEST_F(BridgeTest, TradesTheEntryTokenForACookieAndDropsItFromTheAddress) {
  auto res = client->Get(("/?t=" + bridge->token()).c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/");
  const std::string cookie = res->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("velun_token=" + bridge->token()), std::string::npos);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(client->Get("/?t=wrong")->status, 403);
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
  auto bad_json = client->Post("/rpc/appState", withToken(), "{", "application/json");
  EXPECT_EQ(bad_json->status, 400);
  EXPECT_EQ(Json::parse(bad_json->body)["error"], "тело запроса — не JSON");

  auto script = rpc("openUrl", {{"url", "javascript:alert(1)"}}, withToken());
  EXPECT_EQ(script->status, 400);
  EXPECT_NE(Json::parse(script->body)["error"].get<std::string>().find("не открываются"), std::string::npos);
  auto outside = rpc("openPath", {{"path", "/etc/passwd"}}, withToken());
  EXPECT_EQ(outside->status, 400);
  EXPECT_EQ(Json::parse(outside->body)["error"], "открываются только файлы из папки «Загрузки»");
  EXPECT_TRUE(platform.opened.empty());

  EXPECT_EQ(rpc("openUrl", {{"url", "https://example.org"}}, withToken())->status, 200);
  EXPECT_EQ(platform.opened, std::vector<std::string>{"https://example.org"});
}

}  // namespace
}  // namespace velun
