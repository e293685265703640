/*
 * Sends requests for the read operations and web search straight to handleApiRequest, with no
 * network server, and checks the JSON that comes back. Tests that need data write it through the
 * repository's own functions first and then read it by URL. The fixture's clock, 2025-03-05 09:00
 * in Moscow, decides which journal rows count as recent, so the dates in the tests are chosen
 * around it. Web search talks to a fake gateway with prepared replies.
 */
#include <gtest/gtest.h>

#include "core/api/api_operations.hpp"
#include "core/assistant/fake_gateway.hpp"
#include "core/common/json_read.hpp"
#include "core/journal/events_write.hpp"
#include "core/storage/chat_messages.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// GoogleTest builds this object anew for each test, and with it a new RepoFixture.
class ApiReadOpsTest : public ::testing::Test {
 protected:
  // EXPECT, because the ASSERT macros cannot be used in a function that returns a value. After a
  // wrong status the body is still parsed, and the failure shows the target and the body.
  Json get(const std::string& target) {
    const ApiAnswer answer = handleApiRequest(*f.repo, ApiRequest{0, "GET", target, ""});
    EXPECT_EQ(answer.status, 200) << target << " " << answer.body;
    return parseJson(answer.body);
  }
  // Events refer to a type by its id while the tests name it by code; the lookup stays within the
  // fixture's profile.
  std::string typeId(const char* code) {
    return f.repo->db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = ?", {f.repo->profileId(), code});
  }
  RepoFixture f;  // 2025-03-05 09:00 MSK
};

TEST_F(ApiReadOpsTest, TheJournalOverItsDaysWithTestRowsOnRequest) {
  Repository& repo = *f.repo;
  // Three rows fall on 4 March, the second of them a test row, and one on 20 February, thirteen
  // days before the fixture's clock. The queries below differ in which of these four they leave
  // out.
  insertEvent(repo, {{"type_id", typeId("glucose")}, {"at", "2025-03-04T08:00:00+03:00"}, {"data", {{"value", 5.5}}}});
  insertEvent(repo, {{"type_id", typeId("glucose")}, {"at", "2025-03-04T09:00:00+03:00"}, {"data", {{"value", 6.1}}},
                     {"is_test", true}});
  insertEvent(repo, {{"type_id", typeId("food")}, {"at", "2025-03-04T12:00:00+03:00"}, {"data", {{"carbs", 40}}},
                     {"at_from", "2025-03-04T11:50:00+03:00"}});
  insertEvent(repo, {{"type_id", typeId("glucose")}, {"at", "2025-02-20T08:00:00+03:00"}, {"data", {{"value", 7}}}});

  const Json week = get("/api/v1/journal");
  ASSERT_EQ(week["events"].size(), 2u) << "the last 7 days, no test rows";
  EXPECT_EQ(week["hidden_test"], 1);
  EXPECT_EQ(week["note"], "тестовые скрыты; include_test=true — показать");
  // Oldest first: the glucose of 08:00, then the food of 12:00. Only the food row was given
  // `at_from`, so only it may carry `from`.
  EXPECT_EQ(week["events"][0]["type"], "glucose");
  EXPECT_EQ(week["events"][0]["value"], 5.5);
  EXPECT_EQ(week["events"][0]["test"], false);
  EXPECT_FALSE(week["events"][0].contains("from"));
  EXPECT_EQ(week["events"][1]["from"], "2025-03-04T11:50:00+03:00");

  EXPECT_EQ(get("/api/v1/journal?from=2025-3-1")["events"].size(), 2u) << "not zero-padded: seven days ago";
  // The glucose rows of 20 February and of 4 March at 08:00; the type leaves out the food, and the
  // 09:00 row is hidden as a test one.
  EXPECT_EQ(get("/api/v1/journal?from=2025-02-01&type=glucose")["events"].size(), 2u);
  const Json all = get("/api/v1/journal?from=2025-02-01&include_test=true");
  EXPECT_EQ(all["events"].size(), 4u);
  EXPECT_EQ(all["hidden_test"], 0);
  EXPECT_EQ(get("/api/v1/journal?from=2025-03-04&to=2025-03-04")["events"].size(), 0u) << "`to` is not included";
}

TEST_F(ApiReadOpsTest, TheChatAtMost500AndPendingReplies) {
  Repository& repo = *f.repo;
  // One transaction, so the 505 messages are committed together and not one by one.
  repo.db().transaction([&] {
    for (int n = 0; n < 505; ++n) addMessage(repo, n % 2 ? "assistant" : "user", "реплика " + std::to_string(n));
  });
  // The 506th message and the newest. Finding it at the back of a chat cut to 500 shows that the
  // cut drops the oldest messages and keeps the order of time.
  addMessage(repo, "user", "сахар 6,2", {{"parse_status", "pending"}});
  const Json chat = get("/api/v1/chat?limit=10000");
  ASSERT_EQ(chat["messages"].size(), 500u);
  EXPECT_EQ(chat["messages"].back()["pending"], true);
  // Without `limit` the chat gives 50 messages.
  EXPECT_EQ(get("/api/v1/chat")["messages"].size(), 50u);
  const Json pending = get("/api/v1/chat/pending");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["text"], "сахар 6,2");
  EXPECT_EQ(pending[0]["attachments"], Json::array());
}

TEST_F(ApiReadOpsTest, TheSmallReads) {
  // Compared as a whole object, so an added or missing field fails the test as surely as a changed
  // value.
  EXPECT_EQ(get("/api/v1/capabilities"),
            Json::parse(R"({"self": {"process": "приложение на ПК", "render": true, "notify": true, "camera": false}})"));
  EXPECT_TRUE(get("/api/v1/quick").is_array());
  EXPECT_TRUE(get("/api/v1/about_me").is_object());
  for (const Json& rule : get("/api/v1/rules")) {
    const std::string scope = rule["scope"];
    EXPECT_TRUE(scope == "program" || scope == "personal" || scope == "app") << scope;
  }
  EXPECT_TRUE(get("/api/v1/reminders").is_array());
  EXPECT_TRUE(get("/api/v1/measures").is_array());
  EXPECT_TRUE(get("/api/v1/types/proposals").is_array());
  EXPECT_TRUE(get("/api/v1/stream_log").is_array());
  const Json types = get("/api/v1/types");
  // Stops the test on an empty list, since the next line reads the first element.
  ASSERT_FALSE(types.empty());
  EXPECT_TRUE(types[0]["fields"].is_array());
}

TEST_F(ApiReadOpsTest, WebSearchByTheApplicationsModel) {
  // The shape of a chat completion: the model's content is itself text, here an empty JSON list,
  // and the cost sits beside it under `usage`.
  const Json answer = {{"choices", Json::array({{{"message", {{"content", "[]"}}}}})}, {"usage", {{"cost", 0.5}}}};
  // Replies are handed out in order, the good one first and then the 500, so the two searches
  // below must keep their order.
  testing::FakeGateway gateway(Json{{"keys", {"sk-api-search"}},
                                    {"replies", {{{"json", answer}}, {{"status", 500}, {"body", "down"}}}}});
  gateway.connect(*f.repo, "openai", "sk-api-search");
  // The city comes percent-encoded in the address and the query in the body; the answer must show
  // both, decoded and joined by a space.
  const ApiAnswer searched =
      handleApiRequest(*f.repo, ApiRequest{0, "POST", "/api/v1/web_search?city=%D0%9A%D0%B0%D0%B7%D0%B0%D0%BD%D1%8C",
                                           R"({"query": "Креон"})"});
  ASSERT_EQ(searched.status, 200) << searched.body;
  const Json found = parseJson(searched.body);
  EXPECT_EQ(found["query"], "Креон Казань") << "the city joins the query";
  EXPECT_EQ(found["cost"], 0.5);
  EXPECT_NE(found["result"].get<std::string>().find("Результат поиска «Креон Казань»"), std::string::npos);

  // The gateway's 500 reaches the caller as 502, marking the failure as that of the service behind
  // the API. Only the start of the text is checked, as the rest depends on the cause.
  const ApiAnswer failed = handleApiRequest(*f.repo, ApiRequest{0, "POST", "/api/v1/web_search", R"({"query": "Креон"})"});
  EXPECT_EQ(failed.status, 502);
  EXPECT_TRUE(parseJson(failed.body)["error"].get<std::string>().starts_with("Поиск не удался: ")) << failed.body;
}

}  // namespace
}  // namespace velun
