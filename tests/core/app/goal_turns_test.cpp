/*
 * Plays whole assistant turns against a scripted gateway and checks what the model was told about
 * a goal. The fixture starts the app with a script and adds one daily limit of 20 cigarettes; a
 * test then sends a chat message or drains the reply queue, and reads the recorded requests by
 * index. A reply that calls a tool leads to a second request, so the goal block is looked for in
 * the first and the remark on the tool's result in the next.
 */
#include <gtest/gtest.h>

#include "core/common/time.hpp"
#include "core/journal/goals.hpp"
#include "core/storage/chat_messages.hpp"
#include "support/gateway_app.hpp"

namespace velun {
namespace {

// Goals as the assistant meets them in real turns: the block it reads and the remark after a record.
class GoalTurnsTest : public ::testing::Test, public testing::GatewayApp {
 protected:
  // A failed ASSERT leaves only this helper, not the test that called it.
  void start(const char* script) {
    GatewayApp::start(script);
    const Json view = call("goalAdd", {{"type", "smoke"}, {"kind", "daily"}, {"op", "<="}, {"target", 20}});
    ASSERT_TRUE(view["formError"].is_null()) << view.dump();
  }

  // The text of every message the model was sent in that request.
  std::string sent(size_t request) {
    const Json body = Json::parse(gateway->requests().at(request).body);
    std::string text;
    // Contents are dumped as JSON, so quotes and line breaks inside them come out escaped; search
    // for fragments that have neither.
    for (const Json& message : body["messages"]) text += message.value("content", Json("")).dump() + "\n";
    return text;
  }
};

// Twice: a record of 19 cigarettes, then the answer.
constexpr const char* kRecordNineteen = R"({"replies": [
  {"tools": [{"id": "call_1", "name": "record_events",
              "args": ["{\"events\": [{\"type\": \"smoke\", \"fields\": {\"value\": 19}, \"quote\": \"выкурил 19\"}]}"]}]},
  {"text": ["Записал. До нормы дня почти дошёл."]},
  {"tools": [{"id": "call_2", "name": "record_events",
              "args": ["{\"events\": [{\"type\": \"smoke\", \"fields\": {\"value\": 0}, \"quote\": \"ещё ни одной\"}]}"]}]},
  {"text": ["Записал."]}]})";

TEST_F(GoalTurnsTest, ARecordOfTheGoalsTypeBringsItsRemarkOnce) {
  start(kRecordNineteen);
  const Json first = call("sendChatReply", {{"text", "выкурил 19"}});
  EXPECT_EQ(first["text"], "Записал. До нормы дня почти дошёл.");
  ASSERT_EQ(gateway->requests().size(), 2u);
  EXPECT_NE(sent(0).find("[Цели (заговаривай о них"), std::string::npos) << sent(0);
  EXPECT_NE(sent(0).find("«Курево: <= 20 в день» — smoke, в день <= 20 — идёт: сегодня 0 (≤ 20)"), std::string::npos);
  // 19 of 20 leaves 1, which is 5% of the target and so under the 10% that brings the remark.
  EXPECT_NE(sent(1).find("[Цель — повод сказать одной строкой в конце ответа] «Курево: <= 20 в день»: до нормы дня "
                         "осталось меньше 10%. сегодня 19 (≤ 20)."),
            std::string::npos)
      << sent(1);
  const Repository repo = app->repo();
  // The mark joins the day and the occasion; the second turn below meets the same pair.
  EXPECT_EQ(listGoals(repo)[0].reportedMark, "2025-03-05:near");
  EXPECT_EQ(listGoals(repo)[0].reportedAt, "2025-03-05T09:00:00.000+03:00");

  // The same occasion again the same day: nothing to say.
  call("sendChatReply", {{"text", "ещё ни одной"}});
  ASSERT_EQ(gateway->requests().size(), 4u);
  const auto remarks = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("до нормы дня осталось"); at != std::string::npos; at = text.find("до нормы дня осталось", at + 1)) ++n;
    return n;
  };
  // Request 3 continues the turn of request 2, so an earlier remark may stand in both. Equal
  // counts show that the new tool result added none.
  EXPECT_EQ(remarks(sent(3)), remarks(sent(2))) << "the second record's result carries no remark";
  EXPECT_NE(sent(2).find("; говорил о ней 05.03"), std::string::npos);
}

TEST_F(GoalTurnsTest, TheQueueParsesWithTheGoalsInView) {
  start(R"({"replies": [{"text": ["Разобрал."]}]})");
  Repository repo = app->repo();
  // Stored as pending without a turn of its own, so it is the queue that sends it to the model.
  addMessage(repo, "user", "выкурил 3", {{"parse_status", "pending"}});
  app->replyQueue().recount();
  EXPECT_EQ(app->replyQueue().drain({})["n"], 1);
  ASSERT_EQ(gateway->requests().size(), 1u);
  EXPECT_NE(sent(0).find("«Курево: <= 20 в день» — smoke, в день <= 20 — идёт"), std::string::npos) << sent(0);
}

}  // namespace
}  // namespace velun
