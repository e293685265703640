/*
 * Tests how callModel deals with a gateway's refusal of max_tokens: it reads the limit from the
 * error text, repeats the request once with that limit and remembers it for later calls. A
 * scripted gateway on loopback records the requests, so the tests can compare what was sent as
 * well as what came back.
 */
#include "core/assistant/model_call.hpp"

#include <gtest/gtest.h>

#include "core/assistant/fake_gateway.hpp"

namespace velun {
namespace {

using testing::FakeGateway;
using testing::userSays;

Json asking(const std::string& model, long long max_tokens) {
  Json body = userSays(model, "?");
  body["max_tokens"] = max_tokens;
  return body;
}

std::vector<long long> maxTokensSent(const FakeGateway& gateway, const std::string& suffix) {
  std::vector<long long> sent;
  for (const Json& body : gateway.provider->bodiesTo(suffix)) sent.push_back(body["max_tokens"]);
  return sent;
}

// Three calls make four requests. The first sends 100000, is refused and goes again with 64000;
// the second starts at 64000; the third asks for 1000, below the limit, and is left alone.
TEST(ModelCall, AMaxTokensRefusalIsLearnedOnceAndReused) {
  struct Case {
    const char* protocol;
    const char* model;       // as callers name it
    const char* wire_model;  // as the gateway sees it
    const char* suffix;
  };
  const Case cases[] = {{"openai", "test/big-openai", "test/big-openai", "/chat/completions"},
                        {"anthropic", "anthropic/claude-cap-5.5", "claude-cap-5-5", "/v1/messages"}};
  for (const auto& c : cases) {
    FakeGateway gateway(Json{{"max_tokens_limits", {{c.wire_model, 64000}}}});
    EXPECT_EQ(callModel(gateway.call(c.protocol, asking(c.model, 100000))).text, "ок") << c.protocol;
    // The limit is kept under the caller's name for the model, even where the name on the wire
    // differs.
    EXPECT_EQ(maxTokensCap(c.model), 64000) << c.protocol;
    (void)callModel(gateway.call(c.protocol, asking(c.model, 100000)));
    (void)callModel(gateway.call(c.protocol, asking(c.model, 1000)));
    EXPECT_EQ(maxTokensSent(gateway, c.suffix), (std::vector<long long>{100000, 64000, 64000, 1000})) << c.protocol;
  }
}

TEST(ModelCall, OtherRefusalsArePassedUp) {
  struct Case {
    const char* what;
    const char* body;
    size_t requests;
  };
  // A repeat makes sense only if the named limit is below the request: 200000 is not below 100000,
  // while 64000 is.
  const Case cases[] = {
      {"the named limit is not below the request", "max_tokens: 300000 > 200000", 1},
      {"the repeat is refused too", "max_tokens: 100000 > 64000", 2},
      {"another 400", "messages: roles must alternate", 1},
  };
  // Learned limits outlive a single gateway, so each case uses a model name of its own.
  for (const auto& c : cases) {
    FakeGateway gateway(Json{{"replies", Json::array({Json{{"status", 400}, {"body", c.body}}})}});
    try {
      (void)callModel(gateway.call("openai", asking(std::string("test/refused-") + c.what, 100000)));
      ADD_FAILURE() << c.what;
    } catch (const ModelRequestError& error) {
      EXPECT_EQ(error.status, 400) << c.what;
      EXPECT_EQ(error.what(), std::string("Шлюз ответил 400: ") + c.body) << c.what;
    }
    EXPECT_EQ(gateway.provider->requests().size(), c.requests) << c.what;
  }
}

TEST(ModelCall, TheLimitIsReadFromTheRefusalText) {
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {"max_tokens: 100000 > 64000, which is the maximum", 64000},
      {R"({"message":"max_tokens of 32001 > 32000"})", 32000},
      {"max_tokens is too large", std::nullopt},
  };
  // The limit is the number after the ">" sign; a text without such a pair gives no value.
  for (const auto& [text, limit] : cases) EXPECT_EQ(maxTokensLimitIn(text), limit) << text;
}

}  // namespace
}  // namespace velun
