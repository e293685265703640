/*
 * Runs the chat model menu of a started AppCore against a fake provider that offers two models and
 * accepts one key. The fixture starts the provider first and then stores its address and that key,
 * so a refresh has somewhere to go. The tests then follow the list from empty to cached, a choice
 * to its chip, and a refused refresh to its message.
 */
#include <gtest/gtest.h>

#include "core/app/rpc_operations.hpp"
#include "fakes/fake_ai_provider.hpp"
#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"

namespace velun {
namespace {

using testing::NoDesktop;

class ChatModelOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<AppCore>(AppCore::Options{.dataDir = dir.path() / "data"});
    app->start();
    gateway.start();
    Repository repo = app->repo();
    repo.setSetting("ai_base_url", gateway.address());
    repo.setSetting("ai_key", "sk-good-0123456789");
  }
  Json call(const char* name, const Json& args = Json::object()) { return testing::callRpc(*app, platform, name, args); }

  testing::TempDir dir;
  NoDesktop platform;
  std::unique_ptr<AppCore> app;
  fakes::FakeAiProvider gateway{Json::parse(R"({"keys": ["sk-good-0123456789"],
      "openai_models": {"data": [{"id": "b/two", "name": "Two"}, {"id": "a/one-mini", "name": "One"}]}})")};
};

TEST_F(ChatModelOpsTest, RefreshLoadsTheListAndAChoiceAnswersWithTheNewChip) {
  EXPECT_EQ(call("chatModelMenu", {{"query", ""}})["empty"], "Список ещё не загружен — «Обновить».");
  const Json menu = call("refreshChatModels", {{"query", "one"}});
  // The query filters the answer only: "one" matches one of the two models here, yet the empty
  // query below counts both.
  EXPECT_EQ(menu["allLabel"], "Все — 1");
  EXPECT_EQ(menu["models"][0]["id"], "a/one-mini");
  EXPECT_EQ(call("chatModelMenu", {{"query", ""}})["allLabel"], "Все — 2") << "the list stays cached";

  const Json before = app->state().get("dataRev");
  const Json chosen = call("chooseChatModel", {{"id", "a/one-mini"}});
  // The chip label comes from the id, not from the listed name "One": "a/one-mini" loses the part
  // up to the slash and its hyphen becomes a space.
  EXPECT_EQ(chosen, Json({{"info", "Модель чата: a/one-mini"},
                          {"chip", {{"label", "one mini"}, {"custom", true}, {"title", "выбрана в чате, не по умолчанию"}}}}));
  EXPECT_EQ(app->state().get("dataRev"), before.get<int>() + 1);
  EXPECT_EQ(call("chatModelChip"), chosen["chip"]);
}

TEST_F(ChatModelOpsTest, ARefusedRefreshSaysWhyAndKeepsNoList) {
  // This key is not in the fake's list of accepted keys, hence the 401.
  app->repo().setSetting("ai_key", "sk-bad");
  EXPECT_EQ(testing::rpcRefusal(*app, platform, "refreshChatModels", {{"query", ""}}), "провайдер ответил 401");
  EXPECT_TRUE(call("chatModelMenu")["models"].empty());
}

}  // namespace
}  // namespace velun
