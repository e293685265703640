// Gateway answers no honest gateway gives, each against a diary process held to a small address space:
// the process lives, the turn fails with a Russian reason, the reply waits, and the next start parses it.
#include <gtest/gtest.h>

#include "core/assistant/chat_reply.hpp"
#include "core/journal/program_setup.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/chat_messages.hpp"
#include "fake_gateway.hpp"
#include "fakes/fake_ai_hostile.hpp"
#include "support/limited_child.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using namespace fakes::hostile;
using testing::FakeGateway;
using testing::RepoFixture;

constexpr const char* kKey = "sk-hostile-7d21";
// Far below what the hostile answers asked for (8 to 23 GB), far above what an honest turn needs.
constexpr size_t kHeadroom = size_t{768} << 20;

const std::string kSugar = R"({"events":[{"type":"glucose","fields":{"value":5},"quote":"сахар 5"}]})";

std::string kilobyte(char c) { return std::string(1024, c); }

struct Hostile {
  std::string name;
  std::string protocol;
  Json reply;          // served again and again
  std::string reason;  // part of the Russian reason the reply waits with
  std::string chat;    // part of what the chat says, when it is not the reason itself
};

void PrintTo(const Hostile& hostile, std::ostream* out) { *out << hostile.name << " (" << hostile.protocol << ")"; }

// A body written as it is.
Json raw(std::vector<Json> pieces, int status = 200, const std::string& type = "text/event-stream") {
  return Json{{"sse", Json(std::move(pieces))}, {"status", status}, {"content_type", type}};
}

std::vector<Hostile> hostileAnswers() {
  const std::string bad_utf8 = "\xC3\x28\xFF";
  const std::string huge_number = R"({"events":[{"type":"glucose","fields":{"value":1e400},"quote":"сахар 5"}]})";
  const Json top = Json(18446744073709551615ULL);
  const std::string html = "<html><body>Вход в сеть отеля</body></html>";
  std::vector<Hostile> table;
  auto add = [&](std::string name, std::string protocol, Json reply, std::string reason, std::string chat = "") {
    table.push_back({std::move(name), std::move(protocol), std::move(reply), reason, chat.empty() ? reason : chat});
  };
  // Block numbers that would have the reader grow its list up to them.
  add("BlockIndexMinusOne", "anthropic", anthropicAnswer({textBlockStart(-1), textDelta(-1, "ок")}), "блок ответа");
  add("BlockIndexTwoToTheSixtyFour", "anthropic", anthropicAnswer({textBlockStart(top), textDelta(top, "ок")}), "блок ответа");
  add("BlockIndexHundredMillion", "anthropic", anthropicAnswer({textBlockStart(100'000'000), textDelta(100'000'000, "ок")}),
      "блок ответа");
  add("DeltaOfABlockNeverStarted", "anthropic", anthropicAnswer({textBlockStart(0), textDelta(7, "сахар 5")}), "блок ответа");
  add("ToolIndexFourBillion", "openai", openAiAnswer({openAiTool(4294967295U, "c1", "record_events", kSugar)}, "tool_calls"),
      "вызов инструмента");
  // Buffers without end: text, arguments, a line, an event, an error body.
  // Streamed text meets the turn's cap on the whole answer before the reader's own cap on one call's text.
  add("EndlessText", "anthropic", anthropicAnswer({textBlockStart(0), repeated(textDelta(0, kilobyte('a')), 8192)}),
      "длиннее 1 МБ");
  add("EndlessText", "openai", openAiAnswer({repeated(openAiText(kilobyte('a')), 8192)}), "длиннее 1 МБ");
  add("EndlessArguments", "anthropic",
      anthropicAnswer({toolBlockStart(0, "c1", "record_events"), argsDelta(0, "{\"events\":[\""),
                       repeated(argsDelta(0, kilobyte('a')), 8192)},
                      "tool_use"),
      "аргументы вызова");
  add("EndlessArguments", "openai",
      openAiAnswer({openAiTool(0, "c1", "record_events", "{\"events\":[\""), repeated(openAiTool(0, "", "", kilobyte('a')), 8192)},
                   "tool_calls"),
      "аргументы вызова");
  add("EndlessLine", "anthropic", raw({"event: content_block_delta\ndata: ", repeated(kilobyte('a'), 65536)}), "строка потока");
  add("EndlessLine", "openai", raw({"data: ", repeated(kilobyte('a'), 65536)}), "строка потока");
  add("EndlessEvent", "anthropic", raw({repeated("data: " + kilobyte('a') + "\n", 65536)}), "событие потока");
  add("EndlessErrorBody", "openai", raw({repeated(kilobyte('e'), 262144)}, 500), "Шлюз ответил 500", "шлюз ИИ не отвечает");
  add("EndlessErrorBody", "anthropic", raw({repeated(kilobyte('e'), 262144)}, 400), "Шлюз ответил 400");
  // Answers that used to end as an empty bubble.
  add("Garbage", "anthropic", raw({"data: мусор\n\n", "event: x\ndata: {{{\n\n"}), "не поток ответа модели");
  add("Garbage", "openai", raw({"data: мусор\n\n", "data: {{{\n\n"}), "не поток ответа модели");
  add("HtmlPage", "anthropic", raw({html}, 200, "text/html"), "не поток ответа модели: «<html><body>Вход в сеть отеля");
  add("HtmlPage", "openai", raw({html}, 200, "text/html"), "не поток ответа модели: «<html><body>Вход в сеть отеля");
  add("TextNotUtf8", "anthropic", anthropicAnswer({textBlockStart(0), withBytes(textDelta(0, "сахар @@"), "@@", bad_utf8)}),
      "не в UTF-8");
  add("TextNotUtf8", "openai", openAiAnswer({withBytes(openAiText("сахар @@"), "@@", bad_utf8)}), "не в UTF-8");
  add("ArgumentsNotUtf8", "anthropic",
      anthropicAnswer({toolBlockStart(0, "c1", "record_events"), withBytes(argsDelta(0, kSugar), "сахар", bad_utf8)}, "tool_use"),
      "не в UTF-8");
  add("ArgumentsNotUtf8", "openai",
      openAiAnswer({withBytes(openAiTool(0, "c1", "record_events", kSugar), "сахар", bad_utf8)}, "tool_calls"), "не в UTF-8");
  add("NumberPastDouble", "anthropic",
      anthropicAnswer({toolBlockStart(0, "c1", "record_events"), argsDelta(0, huge_number)}, "tool_use"), "число вне");
  add("NumberPastDouble", "openai", openAiAnswer({openAiTool(0, "c1", "record_events", huge_number)}, "tool_calls"), "число вне");
  // A model that looks things up every round and never answers.
  const Json list_items = {{"tools", {{{"id", "l1"}, {"name", "list_items"}, {"args", {R"({"type":"food"})"}}}}},
                           {"stop", "tool_use"}};
  add("ListItemsEveryRound", "anthropic", list_items, "так и не ответила");
  add("ListItemsEveryRound", "openai", list_items, "так и не ответила");
  return table;
}

class HostileGatewayTest : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileGatewayTest, TheProcessLivesTheTurnFailsInRussianAndTheReplyWaitsForTheNextStart) {
  const Hostile& hostile = GetParam();
  RepoFixture fx;
  FakeGateway gateway(Json{{"keys", {kKey}}, {"replies", Json::array({hostile.reply})}});
  gateway.connect(*fx.repo, hostile.protocol, kKey);
  fx.repo->setSetting("chat_model", "anthropic/claude-test");
  auto start = [&] {
    auto shared = std::make_shared<RepoShared>();
    shared->db = Database::open(fx.db().file());
    shared->clock = &fx.clock;
    shared->secrets = fx.shared->secrets;
    auto repo = std::make_unique<Repository>(shared, RepoContext{});
    openDiary(*repo);
    return repo;
  };

  const testing::ChildEnd end = testing::inLimitedChild(kHeadroom, [&] {
    auto repo = start();
    try {
      (void)sendReply(*repo, ReplyInput{"сахар 5", Json::array(), {}});
    } catch (const QueuedReplyError& error) {
      return error.chatText();
    }
    return std::string("the turn did not fail");
  });
  ASSERT_TRUE(end.exited) << "killed by signal " << end.signal;
  EXPECT_EQ(end.code, 0) << end.said;
  EXPECT_NE(end.said.find(hostile.chat), std::string::npos) << "the chat says why: " << end.said;

  const Rows waiting = listPendingMessages(*fx.repo);
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0]["parse_status"], "pending");
  const std::string reason = textOf(waiting[0], "parse_error");
  EXPECT_NE(reason.find(hostile.reason), std::string::npos) << reason;
  EXPECT_EQ(reason.find("std::"), std::string::npos) << reason;
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM messages WHERE role = 'assistant'"), 0) << "no empty bubble";
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM events"), 0);

  // The next start meets an honest gateway and parses the waiting reply once.
  gateway.provider->setReplies(Json::array(
      {Json{{"tools", {{{"id", "g1"}, {"name", "record_events"}, {"args", {kSugar}}}}}, {"stop", "tool_use"}},
       Json{{"text", {"Записал сахар 5."}}}}));
  auto again = start();
  const auto parsed = sendReply(*again, ReplyInput{"", Json::array(), {}});
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["parsed"], 1);
  EXPECT_TRUE(listPendingMessages(*fx.repo).empty());
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM events"), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, HostileGatewayTest, ::testing::ValuesIn(hostileAnswers()),
                         [](const auto& row) { return row.param.name + "_" + row.param.protocol; });

}  // namespace
}  // namespace velun
