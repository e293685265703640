#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "fakes/fake_ai_provider.hpp"
#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"

namespace velun {
namespace {

using testing::NoDesktop;

class ChatOpsTest : public ::testing::Test {
 protected:
  void start(const char* script) {
    gateway = std::make_unique<fakes::FakeAiProvider>(Json::parse(script));
    gateway->start();
    app = std::make_unique<AppCore>(AppCore::Options{.dataDir = dir.path() / "data"});
    app->start();
    Repository repo = app->repo();
    repo.setSetting("ai_base_url", gateway->address() + "/api/v1");
    repo.setSetting("ai_key", "sk-chat-ops");
  }
  Json call(const char* name, const Json& args = Json::object()) { return testing::callRpc(*app, platform, name, args); }
  std::string refusal(const char* name, const Json& args) { return testing::rpcRefusal(*app, platform, name, args); }

  testing::TempDir dir;
  NoDesktop platform;
  std::unique_ptr<fakes::FakeAiProvider> gateway;
  std::unique_ptr<AppCore> app;
};

TEST_F(ChatOpsTest, OneTurnAtATime) {
  start(R"({"replies": [{"text": ["Записал", "."], "delay_ms": 250}]})");
  std::vector<Json> pieces;
  app->state().subscribe([&](const AppEvent& event) {
    if (event.name == "chat") pieces.push_back(event.data);
  });
  auto first = std::async(std::launch::async, [&] { return call("sendChatReply", {{"text", "сахар 6,2"}}); });
  for (int i = 0; i < 200 && gateway->requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(app->state().get("aiBusy"), true);
  EXPECT_EQ(refusal("sendChatReply", {{"text", "ещё"}}), "Разбираю отложенные — секунду.");
  EXPECT_EQ(refusal("compactChat", Json::object()), "Разбираю отложенные — секунду.");

  EXPECT_EQ(first.get()["text"], "Записал.");
  EXPECT_EQ(app->state().get("aiBusy"), false);
  EXPECT_EQ(gateway->requests().size(), 1u) << "the refused reply never reached the model";
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(pieces.back()["text"], "Записал.");
  EXPECT_EQ(call("chatMessages").size(), 2u) << "a refused send stores nothing: its text stays in the composer";
}

TEST_F(ChatOpsTest, AFailedTurnSaysTheReplyWaitsAndTheLogCanBeSaved) {
  start(R"({"replies": [{"status": 502, "body": "bad gateway"}]})");
  EXPECT_EQ(refusal("sendChatReply", {{"text", "сахар 6,2"}}),
            "Не разобрано: шлюз ИИ не отвечает. Реплика сохранена — разберу, когда ИИ ответит.");
  const Json rows = call("streamLog");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["marked"], true);
  EXPECT_EQ(rows[0]["reply"], "«сахар 6,2»");

  const auto downloads = dir.path() / "Загрузки";
  std::filesystem::create_directories(downloads);
  setenv("VELUNOR_DOWNLOADS", downloads.c_str(), 1);
  const Json saved = call("saveStreamLog");
  unsetenv("VELUNOR_DOWNLOADS");
  const std::filesystem::path path = saved["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), downloads);
  EXPECT_TRUE(path.filename().string().starts_with("лог-ии-"));
  EXPECT_EQ(saved["text"], "Сохранено: " + path.string());
}

}  // namespace
}  // namespace velun
