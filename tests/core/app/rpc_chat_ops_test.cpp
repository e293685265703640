/*
 * Follows chat replies from sending to parsing against a scripted AI gateway: answered at once,
 * refused while a turn runs, queued after a failure, or deferred on request. Each test passes
 * start() a list of gateway replies, drives the application through its operations, and then reads
 * the outcome from the shared state, the messages table and the number of requests the gateway
 * received. A reply's parse_status column tells where it stands, and the "queue" state entry
 * carries the counts, the error and the next attempt time. The back-off is stepped with the test
 * clock; work on other threads is awaited with short real sleeps.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "core/common/time.hpp"
#include "core/storage/chat_messages.hpp"
#include "support/answer_pieces.hpp"
#include "support/gateway_app.hpp"

namespace velun {
namespace {

class ChatOpsTest : public ::testing::Test, public testing::GatewayApp {
 protected:
  std::string refusal(const char* name, const Json& args) { return testing::rpcRefusal(*app, platform, name, args); }

  Json queue() { return app->state().get("queue"); }
  // An unknown id or a null status gives an empty string, so a comparison with an expected status
  // fails plainly instead of throwing on a JSON conversion.
  std::string statusOf(const std::string& id) {
    const Json status = app->repo().db().scalar("SELECT parse_status FROM messages WHERE id = ?", {id});
    return status.is_string() ? status.get<std::string>() : "";
  }
};

TEST_F(ChatOpsTest, OneTurnAtATime) {
  // The 250 ms delay keeps the first turn open long enough for the two refusals below to meet a
  // busy application.
  start(R"({"replies": [{"text": ["Записал", "."], "delay_ms": 250}]})");
  std::vector<Json> pieces;
  // The handler fills a local vector while the turn runs on another thread. The vector is read
  // only after first.get(), when that call has returned.
  app->state().subscribe([&](const AppEvent& event) {
    if (event.name == "chat") pieces.push_back(event.data);
  });
  // The async policy matters: a deferred future would not start the call until get(), and the wait
  // below would run out with no request made.
  auto first = std::async(std::launch::async, [&] { return call("sendChatReply", {{"text", "сахар 6,2"}}); });
  // Waits up to 200 × 10 ms = 2 s for the request to reach the gateway. From then on the turn is
  // under way, so the busy flag and the refusals can be checked.
  for (int i = 0; i < 200 && gateway->requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(app->state().get("aiBusy"), true);
  EXPECT_EQ(refusal("sendChatReply", {{"text", "ещё"}}), "Разбираю отложенные — секунду.");
  EXPECT_EQ(refusal("compactChat", Json::object()), "Разбираю отложенные — секунду.");

  EXPECT_EQ(first.get()["text"], "Записал.");
  EXPECT_EQ(app->state().get("aiBusy"), false);
  EXPECT_EQ(gateway->requests().size(), 1u) << "the refused reply never reached the model";
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(testing::assembledAnswer(pieces), "Записал.");
  // The two rows are the accepted reply and the model's answer; the refused text would have made a
  // third.
  EXPECT_EQ(call("chatMessages").size(), 2u) << "a refused send stores nothing: its text stays in the composer";
}

TEST_F(ChatOpsTest, AFailedTurnSaysTheReplyWaitsAndTheLogCanBeSaved) {
  start(R"({"replies": [{"status": 502, "body": "bad gateway"}]})");
  const Json queued = call("sendChatReply", {{"text", "сахар 6,2"}});
  EXPECT_EQ(queued["queued"], true);
  EXPECT_EQ(queued["info"], "Не разобрано: шлюз ИИ не отвечает. Реплика сохранена — разберу, когда ИИ ответит.");
  EXPECT_EQ(queue()["bar"], "Не разобрано: 1 · шлюз ИИ не отвечает");
  const Json rows = call("streamLog");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["marked"], true);
  EXPECT_EQ(rows[0]["reply"], "«сахар 6,2»");

  const auto downloads = dir.path() / "Загрузки";
  std::filesystem::create_directories(downloads);
  // The variable redirects saving into the test's own directory, so it has to be set before
  // saveStreamLog. It is cleared right after the call because the environment is shared by the
  // whole process.
  setenv("VELUNOR_DOWNLOADS", downloads.c_str(), 1);
  const Json saved = call("saveStreamLog");
  unsetenv("VELUNOR_DOWNLOADS");
  const std::filesystem::path path = saved["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), downloads);
  EXPECT_TRUE(path.filename().string().starts_with("лог-ии-"));
  EXPECT_EQ(saved["text"], "Сохранено: " + path.string());
}

TEST_F(ChatOpsTest, TheAutomaticQueueBacksOffAndTakesOnlyThisDevicesReplies) {
  // The first 500 is spent by the send itself, the next three by the failing drains in the loop,
  // and the fifth reply lets the last drain succeed.
  start(R"({"replies": [{"status": 500, "body": "down"}, {"status": 500, "body": "down"},
                        {"status": 500, "body": "down"}, {"status": 500, "body": "down"},
                        {"text": ["Разобрал."]}]})");
  const std::string mine = call("sendChatReply", {{"text", "сахар 6,2"}})["messageId"];
  Repository repo = app->repo();
  const std::string other = addMessage(repo, "user", "с телефона", {{"parse_status", "pending"}});
  // Changing the device in SQL bypasses the queue's own bookkeeping, so recount() has to follow
  // before the counts are read: two pending, of which one belongs to this device.
  repo.db().execute("UPDATE messages SET device_id = 'phone' WHERE id = ?", {other});
  app->replyQueue().recount();
  EXPECT_EQ(queue()["pending"], 2);
  EXPECT_EQ(queue()["own"], 1);

  // Three failures in a row: the next attempt is four minutes after the third.
  for (int minutes : {1, 2, 4}) {
    // The first drain runs at once, so the failed send has not started a wait. Counting from
    // there, attempts fail at minutes 0, 1 and 3, and the next is due at minute 7.
    EXPECT_EQ(app->replyQueue().drain({}), (Json{{"error", "шлюз ИИ не отвечает"}}));
    EXPECT_EQ(queue()["nextTry"], localIsoTime(clock.now() + std::chrono::minutes(minutes)));
    EXPECT_EQ(app->replyQueue().drain({}), (Json{{"wait", true}})) << "not before the next attempt";
    // Advancing by exactly the announced wait lands on nextTry itself, so the next drain also
    // checks that the boundary moment counts as due.
    clock.advance(std::chrono::minutes(minutes));
  }
  const Json parsed = app->replyQueue().drain({});
  EXPECT_EQ(parsed["n"], 1);
  EXPECT_TRUE(queue()["nextTry"].is_null());
  EXPECT_EQ(queue()["error"], "");
  EXPECT_EQ(statusOf(mine), "done");
  EXPECT_EQ(statusOf(other), "pending") << "another device's reply waits for a manual parse";
  // One send, three failed drains and one successful drain make five. The drains that answered
  // "wait" did not reach the gateway.
  EXPECT_EQ(gateway->requests().size(), 5u);

  // A manual parse has no device filter: it takes the phone's reply that drain() left alone. The
  // second call then finds nothing left.
  EXPECT_EQ(call("parseQueuedReplies")["info"], "Разобрано реплик: 1.");
  EXPECT_EQ(statusOf(other), "done");
  EXPECT_EQ(call("parseQueuedReplies")["info"], "Неразобранных реплик нет.");
}

TEST_F(ChatOpsTest, LaterModeKeepsRepliesUntilThePersonAsks) {
  start(R"({"replies": [{"text": ["Разобрал."]}]})");
  EXPECT_EQ(call("setAiMode", {{"mode", "later"}})["aiMode"], "later");
  EXPECT_EQ(app->state().get("aiMode"), "later");
  const Json deferred = call("sendChatReply", {{"text", "купил хлеб"}});
  EXPECT_EQ(deferred["info"], "Отложено без ИИ. Разобрать — «Разобрать сейчас» или внешней программой через локальный API.");
  EXPECT_EQ(statusOf(deferred["id"]), "deferred");
  // Here "wait" comes from the mode and not from a back-off, since no attempt has failed yet.
  EXPECT_EQ(app->replyQueue().drain({}), (Json{{"wait", true}})) << "the automatic queue waits in mode «later»";
  EXPECT_EQ(queue()["bar"], "Отложено: 1");

  // "Отправить ИИ сейчас" sends this one reply to the model; the deferred one stays.
  const Json now = call("sendChatReply", {{"text", "сахар 6,2"}, {"now", true}});
  EXPECT_EQ(now["text"], "Разобрал.");
  EXPECT_EQ(statusOf(deferred["id"]), "deferred");

  // Switching the mode back does not parse by itself. It returns a question with the number of
  // deferred replies, and the parse is a separate command.
  EXPECT_EQ(call("setAiMode", {{"mode", "now"}})["confirm"], "ИИ снова сразу. Разобрать отложенные (1) сейчас?");
  EXPECT_EQ(call("chatCommand", {{"action", "parse"}})["info"], "Разобрано реплик: 1.");
  EXPECT_EQ(statusOf(deferred["id"]), "done");
  // One request for the reply sent with "now" and one for the parse; deferring and the waiting
  // drain made none.
  EXPECT_EQ(gateway->requests().size(), 2u);
}

TEST_F(ChatOpsTest, SavingTheConnectionParsesTheRepliesThatWaitedForIt) {
  start(R"({"replies": [{"text": ["Разобрал."]}]})");
  Repository repo = app->repo();
  // With no address the turn fails before the gateway is involved, and the reply is stored as
  // pending, not deferred.
  repo.setSetting("ai_base_url", "");
  EXPECT_FALSE(call("sendChatReply", {{"text", "сахар 6,2"}}).contains("text"));
  const std::string waiting = repo.db().scalar("SELECT id FROM messages WHERE role = 'user'");
  EXPECT_EQ(statusOf(waiting), "pending");
  EXPECT_EQ(queue()["error"], "ИИ не подключён — адрес и ключ в настройках");

  (void)call("saveAiSettings", {{"protocol", "openai"}, {"baseUrl", gateway->address() + "/api/v1"}});
  // The parse goes on apart from the save call, so its result is polled for up to 300 × 10 ms = 3
  // s, ending as soon as the status is "done".
  for (int i = 0; i < 300 && statusOf(waiting) != "done"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(statusOf(waiting), "done") << "parsed without a press";
  EXPECT_EQ(queue()["error"], "");
}

TEST_F(ChatOpsTest, TheChatInputIsKeptPerProgramUntilItsReplyIsStored) {
  start(R"({"replies": [{"text": ["Записал."]}]})");
  // The profile id serves as the program id under which the draft is kept.
  const std::string program = app->repo().profileId();
  call("saveChatDraft", {{"program", program}, {"text", "сахар 5,8"}});
  EXPECT_EQ(call("chatDraft", {{"program", program}})["text"], "сахар 5,8");
  EXPECT_EQ(refusal("chatDraft", {{"program", "0000"}}), "Программы нет.");

  call("sendChatReply", {{"text", "сахар 5,8"}});
  EXPECT_EQ(call("chatDraft", {{"program", program}})["text"], "");
  // A second draft is needed because the send has already cleared the first. Deferring stores the
  // reply too, so it must clear the input in the same way.
  call("saveChatDraft", {{"program", program}, {"text", "купил хлеб"}});
  call("deferChatReply", {{"text", "купил хлеб"}});
  EXPECT_EQ(call("chatDraft", {{"program", program}})["text"], "");
}

TEST_F(ChatOpsTest, CommandsAnswerWithTheirTexts) {
  // The usage block supplies the cost that the "costs" command sums: one answer at 0.5 gives 0,50
  // both for the session and for the day.
  start(R"({"replies": [{"text": ["ок"], "usage": {"input": 10, "output": 1, "cost": 0.5}}]})");
  call("sendChatReply", {{"text", "сахар 6,2"}});
  EXPECT_EQ(call("chatCommand", {{"action", "costs"}})["info"], "Сессия: 2 реплики, 0,50 ₽. Сегодня всего: 0,50 ₽.");
  // The same action switches test mode on and then off again, so the two calls must stay a pair.
  EXPECT_EQ(call("chatCommand", {{"action", "test"}})["info"], "Режим теста включён — записи помечаются как тест.");
  EXPECT_EQ(call("chatCommand", {{"action", "test"}})["info"], "Режим теста выключен.");
  EXPECT_EQ(call("chatCommand", {{"action", "new"}})["info"], "Новая сессия — переписка для модели начата заново.");
  EXPECT_EQ(call("chatCommand", {{"action", "sync"}})["info"], "Синхронизация не настроена — это в настройках.");
  EXPECT_EQ(refusal("chatCommand", {{"action", "fly"}}), "Такой команды нет.");
  // Runs after "new", so the session it looks at has just been started and holds next to nothing
  // to compress.
  EXPECT_EQ(refusal("chatCommand", {{"action", "compact"}}), "В этой сессии почти нечего сжимать.");
}

}  // namespace
}  // namespace velun
