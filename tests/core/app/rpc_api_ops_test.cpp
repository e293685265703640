/*
 * Turns the application's HTTP API on and off through its settings operations and checks the
 * effect from outside, over a loopback socket. The fixture starts an AppCore on a temporary
 * directory with a fixed clock; call() changes the settings or the key inside the process, and
 * get() then reports what a client holding a given key would see. The steps within a test build on
 * one another: the key and port obtained early are reused to show that a renewed key shuts out the
 * old one and that switching off closes the port.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "core/common/time.hpp"
#include "core/net/http_server.hpp"
#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

// A port nobody listens on right now.
int freePort() {
  // Given only a host, listen() returns the port it got. Stopping the probe before returning lets
  // the application bind the same number later.
  HttpServer probe;
  const int port = probe.listen("127.0.0.1");
  probe.stop();
  return port;
}

class ApiOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<AppCore>(AppCore::Options{.dataDir = dir.path() / "data", .clock = &clock});
    app->start();
  }
  void TearDown() override { app->stop(); }
  Json call(const char* name, const Json& args = Json::object()) { return testing::callRpc(*app, platform, name, args); }
  // Returns the HTTP status, or -1 when no response came at all, so a closed port can be told from
  // a refused key, which gives 401.
  int get(int port, const std::string& key, const std::string& path = "/api/v1/profiles") {
    httplib::Client client("127.0.0.1", port);
    auto result = client.Get(path, {{"Authorization", "Bearer " + key}});
    return result ? result->status : -1;
  }

  testing::TempDir dir;
  testing::ScopedTimeZone zone{testing::kMoscow};
  FixedClock clock{*parseIsoTime("2025-03-05T09:00:00+03:00")};
  testing::NoDesktop platform;
  // Declared last and so destroyed first: it was given a pointer to the clock and a path inside
  // dir, and both must outlive it.
  std::unique_ptr<AppCore> app;
};

TEST_F(ApiOpsTest, SwitchedOnItServesWithTheKeyAndANewKeyRetiresTheOld) {
  const Json first = call("apiSettings");
  EXPECT_EQ(first["status"], Json({{"text", "выключен"}}));
  EXPECT_EQ(first["keyMasked"], "••••••••••••••••••••••••");
  const std::string key = call("apiKey")["key"];
  EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{48}"))) << "made on the first look";
  EXPECT_EQ(call("apiKey")["key"], key) << "and kept";
  // Goes to the table itself, because apiKey returns the readable key and would not show in what
  // form it is stored.
  EXPECT_NE(app->repo().db().scalar("SELECT value FROM settings WHERE key = 'api_token'"), key) << "stored sealed";

  const int port = freePort();
  const Json on = call("saveApiSettings", {{"enabled", true}, {"network", false}, {"port", std::to_string(port)}});
  EXPECT_EQ(on["status"], Json({{"ok", true}, {"text", "работает на 127.0.0.1:" + std::to_string(port)}}));
  EXPECT_EQ(on["curl"], "curl -H \"Authorization: Bearer <ключ>\" http://127.0.0.1:" + std::to_string(port) + "/api/v1");
  EXPECT_EQ(app->state().get("apiStatus"), on["status"]);
  EXPECT_EQ(get(port, key), 200);

  // Taken before the PUT, so that the comparison below shows what the HTTP write did to the
  // revision.
  const Json rev = app->state().get("dataRev");
  httplib::Client client("127.0.0.1", port);
  auto saved = client.Put("/api/v1/prompt", {{"Authorization", "Bearer " + key}},
                          R"({"code": "note", "body": "текст", "reason": "проба"})", "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200);
  EXPECT_NE(app->state().get("dataRev"), rev) << "the window reads again after an outside write";

  const Json renewed = call("newApiKey");
  EXPECT_EQ(renewed["status"]["ok"], true);
  const std::string fresh = call("apiKey")["key"];
  EXPECT_NE(fresh, key);
  EXPECT_EQ(get(port, key), 401) << "the old key stopped working";
  EXPECT_EQ(get(port, fresh), 200);

  const Json networked = call("saveApiSettings", {{"enabled", true}, {"network", true}, {"port", std::to_string(port)}});
  EXPECT_EQ(networked["warning"],
            "Любое устройство в твоей сети, у которого есть ключ, прочитает твои медданные. Включай только на время и "
            "только в доверенной сети.");
  EXPECT_NE(networked["curl"].get<std::string>().find("http://IP-устройства:"), std::string::npos);

  const Json off = call("saveApiSettings", {{"enabled", false}, {"network", false}, {"port", std::to_string(port)}});
  EXPECT_EQ(off["status"], Json({{"text", "выключен"}}));
  EXPECT_EQ(get(port, fresh), -1) << "nothing listens";
}

TEST_F(ApiOpsTest, APortThatCannotBeHadOrReadIsSaidSo) {
  HttpServer other;
  // This listener lives to the end of the test, so the port is still occupied when the application
  // tries to bind it.
  const int held = other.listen("127.0.0.1");
  const Json taken = call("saveApiSettings", {{"enabled", true}, {"network", false}, {"port", std::to_string(held)}});
  EXPECT_EQ(taken["status"]["error"], true);
  EXPECT_EQ(taken["status"]["text"],
            "не запустился: порт " + std::to_string(held) + " занят или недоступен: Address already in use");
  EXPECT_TRUE(taken["curl"].is_null());
  // Bad port text is reported in portError, apart from status, while a number that parses but
  // cannot be bound is reported in status, as above.
  const Json odd = call("saveApiSettings", {{"enabled", true}, {"network", false}, {"port", "восемь"}});
  EXPECT_EQ(odd["portError"], "Порт: нужно целое число от 1024 до 65535") << "not a number: said, not 8765";
  EXPECT_EQ(odd["status"], taken["status"]) << "and nothing restarted";
}

}  // namespace
}  // namespace velun
