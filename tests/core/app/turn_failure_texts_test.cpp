/*
 * Drives whole chat turns through a running app against a fake AI gateway and checks the Russian
 * texts that come back, both when a turn fails and when one record is refused inside a turn that
 * succeeds. Each test calls start before it touches the app. What a turn did is read from the JSON
 * returned by sendChatReply, from the rows left in the database and from the request bodies the
 * gateway kept.
 */
#include <gtest/gtest.h>

#include "core/assistant/answer_limits.hpp"
#include "support/answer_pieces.hpp"
#include "support/gateway_app.hpp"

namespace velun {
namespace {

// What the person reads after turns that went wrong, and what a turn refuses without failing.
class TurnFailureTextsTest : public ::testing::Test, public testing::GatewayApp {
 protected:
  // A null error becomes an empty string, so a turn that logged no failure shows up as a mismatch,
  // not as an exception.
  std::string lastLoggedError() {
    const Json error = app->repo().db().scalar("SELECT error FROM stream_log ORDER BY rowid DESC LIMIT 1");
    return error.is_string() ? error.get<std::string>() : "";
  }
  size_t assistantAnswers() {
    return app->repo().db().scalar("SELECT count(*) FROM messages WHERE role = 'assistant'").get<size_t>();
  }
};

// Starts with the full stop because it is glued straight onto the reason in Case::info.
constexpr const char* kWaits = ". Реплика сохранена — разберу, когда ИИ ответит.";

TEST_F(TurnFailureTextsTest, AFailedTurnSaysWhatHappenedInRussian) {
  Json long_answer = Json::array();
  // 1100 pieces of 1024 bytes make 1,126,400 bytes, so the limit is passed while pieces are still
  // to come.
  for (int piece = 0; piece < 1100; ++piece) long_answer.push_back(std::string(1023, 'a') + "\n");
  struct Case {
    const char* what;
    const char* protocol;
    Json reply;
    // What the log must hold; info is what the person reads, and the two differ in wording for the
    // HTTP failures.
    std::string logged;
    std::string info;
  };
  const Case cases[] = {
      {"a redirect with no body: no colon left hanging", "openai", {{"status", 302}, {"body", ""}}, "Шлюз ответил 302",
       "Не разобрано: шлюз ответил переадресацией 302 — проверь адрес в настройках"},
      {"the same on the other protocol", "anthropic", {{"status", 302}, {"body", ""}}, "Шлюз ответил 302",
       "Не разобрано: шлюз ответил переадресацией 302 — проверь адрес в настройках"},
      {"a body of blanks counts as none", "openai", {{"status", 500}, {"body", "  \n"}}, "Шлюз ответил 500",
       "Не разобрано: шлюз ИИ не отвечает"},
      {"an answer over the limit stops while it streams", "openai", {{"text", long_answer}}, answerTooLongText(),
       "Не разобрано: ответ модели длиннее 1 МБ"},
  };
  start(R"({"replies": []})");
  for (const auto& c : cases) {
    gateway = std::make_unique<fakes::FakeAiProvider>(Json{{"replies", Json::array({c.reply})}});
    gateway->start();
    Repository repo = app->repo();
    repo.setSetting("ai_protocol", c.protocol);
    repo.setSetting("ai_base_url", gateway->address() + (std::string(c.protocol) == "openai" ? "/api/v1" : ""));
    std::vector<Json> pieces;
    // The listener holds pieces by reference, so it is unsubscribed before the iteration ends and
    // pieces goes away.
    const int listener = app->state().subscribe([&](const AppEvent& event) {
      if (event.name == "chat") pieces.push_back(event.data);
    });
    const Json queued = call("sendChatReply", {{"text", "сахар 6,2"}});
    app->state().unsubscribe(listener);
    EXPECT_EQ(queued["queued"], true) << c.what;
    EXPECT_EQ(queued["info"], c.info + kWaits) << c.what;
    EXPECT_EQ(lastLoggedError(), c.logged) << c.what;
    EXPECT_LE(testing::assembledAnswer(pieces).size(), kAnswerMaxBytes) << c.what;
  }
  // The cases share one database, so a single count after the loop covers them all.
  EXPECT_EQ(assistantAnswers(), 0u) << "no failed turn stored an answer";
}

TEST_F(TurnFailureTextsTest, AUnitTooLongRefusesItsRecordAndTheTurnGoesOn) {
  // The unit is 41 characters, one over the limit of 40. The refused record also brings a new
  // item, which must not be stored either.
  const Json events = {
      {{"type", "glucose"}, {"fields", {{"value", 6.2}}}, {"quote", "сахар 6,2"}},
      {{"type", "food"}, {"item", "хлеб"}, {"amount", 2}, {"amount_unit", std::string(41, 'x')}, {"quote", "хлеб"},
       {"item_new", {{"basis_amount", 100}, {"basis_unit", "г"}, {"data", {{"carbs", 50}}}}}},
  };
  const Json call_reply = {{"tools", {{{"id", "c1"}, {"name", "record_events"}, {"args", {Json{{"events", events}}.dump()}}}}}};
  start(Json{{"replies", {call_reply, {{"text", {"Сахар записал, хлеб — нет."}}}}}}.dump().c_str());
  const Json result = call("sendChatReply", {{"text", "сахар 6,2, хлеб"}});
  EXPECT_EQ(result["text"], "Сахар записал, хлеб — нет.");
  ASSERT_EQ(result["saved"].size(), 1u) << "the reading is written beside the refused record";
  // The second request carries the tool result as its last message.
  const Json tool = Json::parse(gateway->requests().at(1).body)["messages"].back();
  EXPECT_NE(tool["content"].get<std::string>().find(
                "НЕ записано, исправь и вызови снова: food: «Единица записи» длиннее 40 знаков — сократите."),
            std::string::npos)
      << tool.dump();
  EXPECT_EQ(app->repo().db().scalar("SELECT count(*) FROM items WHERE name = 'хлеб'"), 0)
      << "nothing of the refused record stays";
}

}  // namespace
}  // namespace velun
