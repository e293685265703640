/*
 * Exercises the connection settings of a started AppCore against a fake provider: saving, loading
 * the model list, checking the connection, and handing it over to a managed one. The fixture
 * leaves the settings untouched, so a test that needs the provider stores its address itself. The
 * last test stands apart from the fixture, because it has to start two applications in turn on one
 * data directory.
 */
#include <gtest/gtest.h>

#include "core/app/rpc_operations.hpp"
#include "core/assistant/managed_connection.hpp"
#include "fakes/fake_ai_provider.hpp"
#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"

namespace velun {
namespace {

using testing::NoDesktop;

class ConnectionOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<AppCore>(AppCore::Options{.dataDir = dir.path() / "data"});
    app->start();
    gateway.start();
  }
  Json call(const char* name, const Json& args = Json::object()) { return testing::callRpc(*app, platform, name, args); }

  testing::TempDir dir;
  NoDesktop platform;
  std::unique_ptr<AppCore> app;
  fakes::FakeAiProvider gateway{Json::parse(R"({"keys": ["sk-good-0123456789"],
      "openai_models": {"data": [{"id": "b/two", "name": "Two"}, {"id": "a/one", "name": "One",
                                  "pricing": {"prompt": "0.000001", "completion": "0.000002"}}]}})")};
};

TEST_F(ConnectionOpsTest, SettingsRoundTripWithoutTheKeyAndAnnounceTheChange) {
  const Json fresh = call("aiSettings");
  EXPECT_EQ(fresh["baseUrl"], "https://routerai.ru/api/v1") << "an empty address is pre-filled";
  EXPECT_EQ(fresh["keySet"], false);

  const Json saved = call("saveAiSettings", {{"protocol", "openai"}, {"baseUrl", gateway.address()},
                                             {"key", "sk-good-0123456789"}, {"model", "a/one"}, {"reasoning", "high"},
                                             {"share", false}});
  EXPECT_EQ(saved["keySet"], true);
  EXPECT_EQ(saved["keyMask"], "••••6789");
  // Searches the whole serialized answer, so the key may not slip out through any field; only its
  // last four characters appear, in the mask.
  EXPECT_EQ(saved.dump().find("sk-good"), std::string::npos);
  EXPECT_EQ(saved["reasoning"], "high");
  // Revision 1 comes from the single save above.
  EXPECT_EQ(app->state().get("connRev"), 1);

  const Json loaded = call("loadModelList");
  EXPECT_EQ(loaded["text"], "Загружено моделей для чата: 2");
  // Prices arrive per token and are shown per million: 0.000001 × 1,000,000 = 1 and 0.000002 ×
  // 1,000,000 = 2. "One" also comes first although the provider lists it second.
  EXPECT_EQ(loaded["models"][0]["label"], "One · 1 / 2 ₽ за 1М");
  EXPECT_EQ(call("aiSettings")["models"].size(), 2u);

  // No key is passed here, so the check has to use the saved one; the provider accepts no other.
  const Json check = call("checkAiConnection", {{"protocol", "openai"}, {"baseUrl", gateway.address()}, {"model", "a/one"}});
  EXPECT_EQ(check["ok"], true) << check;
  // Only the beginning is compared, and the rest of the text is left open.
  EXPECT_EQ(check["text"].get<std::string>().rfind("Работает: a/one · «ок» · ", 0), 0u) << check;
}

TEST_F(ConnectionOpsTest, TheManagedConnectionHidesAddressAndKeyAndCanBeDropped) {
  Repository repo = app->repo();
  setConnection(repo, "aiconn", Json{{"base_url", gateway.address()}, {"api_key", "sk-good-0123456789"}, {"label", "Omrix"}});
  const Json view = call("aiSettings");
  EXPECT_EQ(view["managed"], Json({{"by", "aiconn"}, {"label", "Omrix"}}));
  EXPECT_EQ(view["baseUrl"], "");
  EXPECT_EQ(view["keyMask"], "");
  // The check uses the component's connection whatever the hidden fields hold.
  EXPECT_EQ(call("checkAiConnection", {{"protocol", "openai"}, {"baseUrl", ""}})["ok"], true);

  const Json after = call("clearManagedConnection");
  EXPECT_TRUE(after["managed"].is_null());
  // The key came with the managed connection, so nothing is left once that is dropped.
  EXPECT_EQ(after["keySet"], false);
}

TEST_F(ConnectionOpsTest, ACheckWithoutAddressOrKeySaysSo) {
  const Json check = call("checkAiConnection", {{"protocol", "openai"}, {"baseUrl", ""}, {"key", ""}});
  EXPECT_EQ(check, Json({{"ok", false}, {"text", "Не работает: Не заданы адрес шлюза и ключ — это в настройках."}}));
}

TEST(ConnectionStartUp, MovedAddressesAreRewrittenWhenTheApplicationStarts) {
  // The inner scope destroys the first application before the second opens the same directory.
  testing::TempDir dir;
  {
    AppCore first(AppCore::Options{.dataDir = dir.path()});
    first.start();
    Repository repo = first.repo();
    // Written after the first start, so only the second start can have rewritten it.
    repo.setSetting("ai_base_url", "https://api.tavlin.ru/v1");
  }
  AppCore again(AppCore::Options{.dataDir = dir.path()});
  again.start();
  EXPECT_EQ(again.repo().getSetting("ai_base_url"), "https://api.omrix.ru/v1");
}

}  // namespace
}  // namespace velun
