/*
 * Plays scripted gateway replies to callModel and checks both ends of the exchange: what the
 * caller gets back and what the gateway received. A test loads a FakeGateway with JSON, takes a
 * ModelCall from it and sets callbacks or a cancel token on that call before running it, since
 * they act while the reply streams. A finished stream comes back as a ModelReply; an error status
 * or a cancel arrives as a ModelRequestError. Each test builds its own gateway, so scripted
 * replies are not shared.
 */
#include <gtest/gtest.h>

#include "core/assistant/ai_errors.hpp"
#include "core/assistant/model_call.hpp"
#include "core/assistant/fake_gateway.hpp"
#include "core/net/http_client.hpp"
#include "fakes/fake_ai_hostile.hpp"

namespace velun {
namespace {

using testing::FakeGateway;
using testing::userSays;

// Text in three pieces, one garbled line after the first, two tool calls whose arguments come in pieces
// (the second with none at all), usage with cost.
const Json kToolReply = Json::parse(R"({
  "keys": ["sk-good"],
  "replies": [{
    "text": ["За", "писал", "."],
    "garbage": ["data: {\"choices\": [oops"],
    "tools": [
      {"id": "call_1", "name": "record_events", "args": ["{\"quote\":", "\"сахар 6,1\"", "}"]},
      {"id": "call_2", "name": "list_types", "args": []}
    ],
    "usage": {"input": 120, "output": 30, "cache_read": 100, "cost": 0.42}
  }]
})");

TEST(OpenAiProtocol, StreamsTextMergesToolCallsAndKeepsUsageWithCost) {
  FakeGateway gateway(kToolReply);
  ModelCall call = gateway.call("openai", userSays("openai/gpt-5", "сахар 6,1"));
  std::vector<std::pair<std::string, std::string>> deltas;
  // The delta is only a view, so it is copied into an owned string; the second half of the pair
  // shows that the full text already includes that delta.
  call.callbacks.onText = [&](std::string_view delta, const std::string& full) { deltas.emplace_back(delta, full); };
  std::vector<std::string> tool_pieces;
  // Index and piece are glued together: "0}" means that call 0 received the piece "}".
  call.callbacks.onToolCall = [&](const ToolCallDelta& d) { tool_pieces.push_back(std::to_string(d.index) + d.argsPiece); };

  const ModelReply reply = callModel(call);

  const std::vector<std::pair<std::string, std::string>> expected_deltas = {
      {"За", "За"}, {"писал", "Записал"}, {".", "Записал."}};
  EXPECT_EQ(deltas, expected_deltas);
  EXPECT_EQ(reply.text, "Записал.");
  ASSERT_EQ(reply.toolCalls.size(), 2u);
  EXPECT_EQ(reply.toolCalls[0].id, "call_1");
  EXPECT_EQ(reply.toolCalls[0].name, "record_events");
  EXPECT_EQ(reply.toolCalls[0].rawArgs, R"({"quote":"сахар 6,1"})");
  EXPECT_EQ(reply.toolCalls[0].args, Json({{"quote", "сахар 6,1"}}));
  EXPECT_EQ(reply.toolCalls[1].rawArgs, "");
  EXPECT_EQ(reply.toolCalls[1].args, Json::object()) << "empty arguments give {}";
  EXPECT_FALSE(reply.toolCalls[1].parseError);
  // A call is announced once with an empty piece, then once per piece: call 0 gives "0" and three
  // more entries, call 1 has no pieces and gives just "1".
  EXPECT_EQ(tool_pieces, (std::vector<std::string>{"0", "0{\"quote\":", "0\"сахар 6,1\"", "0}", "1"}));
  EXPECT_EQ(reply.finish, "tool_calls");
  // Cached input counts towards the prompt: 120 + 100 = 220, and the cached 100 is also reported
  // on its own in the details.
  EXPECT_EQ(reply.usage["prompt_tokens"], 220);
  EXPECT_EQ(reply.usage["completion_tokens"], 30);
  EXPECT_EQ(reply.usage["prompt_tokens_details"]["cached_tokens"], 100);
  EXPECT_DOUBLE_EQ(reply.usage["cost"].get<double>(), 0.42);
  EXPECT_EQ(reply.bad, std::vector<std::string>{"data: {\"choices\": [oops"}) << "the stream went on past it";
  EXPECT_FALSE(reply.raw.empty());
  EXPECT_EQ(reply.raw.back(), "data: [DONE]");
}

TEST(OpenAiProtocol, SendsTheNeutralBodyWithStreamingAndTheBearerKey) {
  FakeGateway gateway(kToolReply);
  Json body = userSays("openai/gpt-5", "привет");
  body["max_tokens"] = 500;
  body["usage"] = Json{{"include", true}};
  (void)callModel(gateway.call("openai", body));

  const auto requests = gateway.provider->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/v1/chat/completions");
  EXPECT_EQ(requests[0].headers["authorization"], "Bearer sk-good");
  // The whole body is compared, so a dropped or renamed field fails too; the two streaming keys
  // are the only additions allowed.
  Json expected = body;
  expected["stream"] = true;
  expected["stream_options"] = Json{{"include_usage", true}};
  EXPECT_EQ(Json::parse(requests[0].body), expected);
}

TEST(OpenAiProtocol, ErrorStatusesCarryStatusAndTheStartOfTheBody) {
  // The key is what the caller presents, while the gateway accepts sk-good alone. That is why the
  // first case needs no scripted status: its 401 comes from the key.
  struct Case {
    const char* what;
    Json reply;
    std::string key;
    int status;
    std::string message;
    std::string reason;
  };
  // The limit applies to the body, not to the prefix before it: of 400 characters the first 300
  // stay.
  const std::string long_body(400, 'x');
  const Case cases[] = {
      {"wrong key", Json::object(), "sk-bad", 401,
       "Шлюз ответил 401: Invalid API key",
       "шлюз не принял ключ — проверь в настройках"},
      {"no money", {{"status", 402}, {"body", "Insufficient credits"}}, "sk-good", 402,
       "Шлюз ответил 402: Insufficient credits", "на счёте шлюза ИИ кончились деньги"},
      {"a key echoed by the gateway is masked", {{"status", 400}, {"body", "bad key sk-good here"}}, "sk-good", 400,
       "Шлюз ответил 400: bad key •••• here", "Шлюз ответил 400: bad key •••• here"},
      {"a long body is cut at 300 characters", {{"status", 502}, {"body", long_body}}, "sk-good", 502,
       "Шлюз ответил 502: " + long_body.substr(0, 300), "шлюз ИИ не отвечает"},
  };
  for (const auto& c : cases) {
    FakeGateway gateway(Json{{"keys", {"sk-good"}}, {"replies", Json::array({c.reply})}});
    try {
      (void)callModel(gateway.call("openai", userSays("m", "?"), c.key));
      // Reached only when callModel returns normally; the failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << c.what;
    } catch (const ModelRequestError& error) {
      EXPECT_EQ(error.what(), c.message) << c.what;
      EXPECT_EQ(error.status, c.status) << c.what;
      ASSERT_EQ(error.raw.size(), 1u) << c.what;
      // Masking has to cover the raw lines as well as the message; the 400 case is the one whose
      // body contains the key.
      EXPECT_EQ(error.raw[0].find("sk-good"), std::string::npos) << c.what;
      // The reason is worked out from the message text alone. 401, 402 and 502 get a phrase of
      // their own, while the 400 message comes back unchanged.
      EXPECT_EQ(classifyAiError(error.what()), c.reason) << c.what;
    }
  }
}

TEST(OpenAiProtocol, CancellingStopsTheStreamAndKeepsTheTextSoFar) {
  FakeGateway gateway(Json::parse(R"({"replies": [{"text": ["раз", "два", "три", "четыре"], "delay_ms": 100}]})"));
  ModelCall call = gateway.call("openai", userSays("m", "?"));
  // The call holds a plain pointer to the token, so the token has to outlive callModel.
  CancelToken cancel;
  call.cancel = &cancel;
  // Cancels from inside the stream, on the first piece; the delay between pieces keeps "два" from
  // arriving before the cancel is noticed.
  call.callbacks.onText = [&](std::string_view, const std::string&) { cancel.cancel(); };
  try {
    (void)callModel(call);
    FAIL();
  } catch (const ModelRequestError& error) {
    EXPECT_STREQ(error.what(), "запрос отменён");
    EXPECT_EQ(error.text, "раз");
  }
}

}  // namespace
}  // namespace velun

namespace velun {
namespace {

// Some gateways send a call's arguments as the object itself: it is the same call, not an empty one.
TEST(OpenAiProtocol, ArgumentsSentAsAnObjectAreTheCallsArguments) {
  const Json args = {{"events", Json::array({{{"type", "glucose"}, {"quote", "сахар 5"}}})}};
  testing::FakeGateway gateway(Json{{"replies", Json::array({fakes::hostile::openAiAnswer(
                                                     {fakes::hostile::openAiTool(0, "c1", "record_events", args)}, "tool_calls")})}});
  const ModelReply reply = callModel(gateway.call("openai", testing::userSays("m", "сахар 5")));
  ASSERT_EQ(reply.toolCalls.size(), 1u);
  // An empty object here would mean that the events were lost without a parse error.
  EXPECT_EQ(reply.toolCalls[0].args, args);
  EXPECT_FALSE(reply.toolCalls[0].parseError);
}

}  // namespace
}  // namespace velun
