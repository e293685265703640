/*
 * Drives the application's HTTP endpoint for parsing waiting replies with a real client, against a
 * gateway scripted to give three answers in order: a slow one, a quick one and a 502. SetUp brings
 * up the app, finds a port and switches the endpoint on; the test then puts replies in the queue
 * and checks the HTTP answer together with the message rows and the app state. The script is used
 * up step by step, so the order of the parse() calls decides which answer each one meets.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "core/assistant/chat_reply.hpp"
#include "core/common/time.hpp"
#include "core/net/http_server.hpp"
#include "support/gateway_app.hpp"

namespace velun {
namespace {

// The application's own assistant parses waiting replies for an outside program: through the chat's
// turn, one turn at a time, and an answer that comes after the deadline still lands in the chat.
class ApiParsePendingTest : public ::testing::Test, public testing::GatewayApp {
 protected:
  void SetUp() override {
    AppCore::Options options;
    // Shorter than the first scripted reply's 300 ms delay, so that turn outlives the request and
    // the caller gets a 504; the other two replies have no delay.
    options.apiDeadline = std::chrono::milliseconds(200);
    start(R"({"replies": [
        {"text": ["Записал", "."], "delay_ms": 300},
        {"text": ["Готово"], "usage": {"input": 10, "output": 2, "cost": 0.25}},
        {"status": 502, "body": "bad gateway"}]})",
          options);
    // Listening briefly yields a port number that was free. The probe has to stop before the
    // settings are saved, because the app is to listen on the same port.
    HttpServer probe;
    port = probe.listen("127.0.0.1");
    probe.stop();
    key = testing::callRpc(*app, platform, "apiKey", Json::object())["key"];
    testing::callRpc(*app, platform, "saveApiSettings",
                     {{"enabled", true}, {"network", false}, {"port", std::to_string(port)}});
  }
  void TearDown() override { app->stop(); }

  httplib::Result parse() {
    httplib::Client client("127.0.0.1", port);
    // Far above the 200 ms deadline, so the client is still there to receive the server's own 504
    // instead of ending with a timeout of its own.
    client.set_read_timeout(std::chrono::seconds(20));
    return client.Post("/api/v1/chat/pending/parse", {{"Authorization", "Bearer " + key}}, "{}", "application/json");
  }
  // A missing row or a null status comes back as an empty string, which matches neither "done" nor
  // "pending".
  std::string statusOf(const std::string& id) {
    const Json status = app->repo().db().scalar("SELECT parse_status FROM messages WHERE id = ?", {id});
    return status.is_string() ? status.get<std::string>() : "";
  }
  // Exactly one row has to match, so a reply stored twice fails the check just as a lost one does.
  bool chatHas(const std::string& text) {
    return app->repo().db().scalar("SELECT count(*) FROM messages WHERE role = 'assistant' AND text = ?", {text}) ==
           1;
  }

  int port = 0;
  std::string key;
};

TEST_F(ApiParsePendingTest, PastTheDeadlineTheReplyStillLandsAndOneTurnRunsAtATime) {
  auto nothing = parse();
  ASSERT_TRUE(nothing);
  EXPECT_EQ(Json::parse(nothing->body), Json({{"parsed", 0}, {"message", "Неразобранных реплик нет."}}));

  Repository repo = app->repo();
  const std::string slow = deferReply(repo, "сахар 6,2", Json::array());
  auto late = parse();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 504);
  // Refused before it reaches the gateway: the second scripted answer is still unused and goes to
  // the apple message below.
  auto busy = parse();
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 409) << "the first turn still runs";
  EXPECT_EQ(Json::parse(busy->body)["error"], "ИИ сейчас занят — попробуй через минуту.");
  // Polls for up to 500 × 20 ms = 10 s. The text looked for is the two streamed pieces "Записал"
  // and "." joined.
  for (int i = 0; i < 500 && !chatHas("Записал."); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(chatHas("Записал.")) << "the turn went on after the outside program stopped waiting";
  EXPECT_EQ(statusOf(slow), "done");
  // The chat row can appear before the busy flag is cleared. Without this wait of up to 2 s the
  // next parse() could get a 409.
  for (int i = 0; i < 200 && app->state().get("aiBusy") != false; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  const std::string quick = deferReply(repo, "съел яблоко", Json::array());
  auto done = parse();
  ASSERT_TRUE(done);
  ASSERT_EQ(done->status, 200) << done->body;
  EXPECT_EQ(Json::parse(done->body),
            Json({{"parsed", 1}, {"reply", "Готово"}, {"saved", Json::array()}, {"cost", 0.25}}));
  EXPECT_EQ(statusOf(quick), "done");

  const std::string failing = deferReply(repo, "давление 120/80", Json::array());
  auto failed = parse();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 502);
  EXPECT_EQ(Json::parse(failed->body)["error"], "ИИ приложения недоступен: шлюз ИИ не отвечает. Реплики ждут.");
  // A failed turn leaves its message pending for a later try. The two earlier messages are done,
  // so the queue count below is 1.
  EXPECT_EQ(statusOf(failing), "pending") << "the reply waits";
  EXPECT_EQ(app->state().get("queue")["pending"], 1) << "the queue's bar counts it";
  EXPECT_EQ(app->state().get("aiBusy"), false);
}

}  // namespace
}  // namespace velun
