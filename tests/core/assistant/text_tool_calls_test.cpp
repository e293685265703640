/*
 * Finds tool calls that a model wrote as markup inside its text, turns them into structured calls
 * and removes them from what the user sees. parseTextToolCalls works on a finished reply, while
 * stripToolMarkup cleans a partial one during streaming. The fixtures are put together by nested
 * helpers for tags, parameters and calls.
 */
#include "core/assistant/text_tool_calls.hpp"

#include <gtest/gtest.h>

namespace velun {
namespace {

// Closing tags are assembled so the fixtures read the way a model writes them.
std::string close(const std::string& tag) { return "<" + std::string("/") + tag + ">"; }
// The prefix ns goes on both the opening and the closing tag, so it must include its own colon, as
// in "fn:".
std::string param(const std::string& name, const std::string& value, const std::string& ns = "") {
  return "<" + ns + "parameter name=\"" + name + "\">" + value + close(ns + "parameter");
}
std::string invoke(const std::string& name, const std::string& params, const std::string& ns = "") {
  return "<" + ns + "invoke name=\"" + name + "\">" + params + close(ns + "invoke");
}

TEST(TextToolCalls, WrittenCallsBecomeCallsAndLeaveTheText) {
  const std::string text = "Записал.\n\n\n\n<function_calls>\n" +
                           invoke("record_events", param("events", R"([{"type":"glucose","quote":"сахар 6,2"}])")) +
                           "\n" + invoke("read_journal", param("from", " 2025-03-01 ") + param("mode", "daily")) +
                           "\n" + close("function_calls") + "\n\n\nГотово.";
  // The second argument is the prefix for call ids, and the position of the call is added to it:
  // txt0_0, txt0_1.
  const auto found = parseTextToolCalls(text, "txt0");
  ASSERT_EQ(found.calls.size(), 2u);
  EXPECT_EQ(found.calls[0].id, "txt0_0");
  EXPECT_EQ(found.calls[0].name, "record_events");
  EXPECT_TRUE(found.calls[0].fromText);
  // A parameter value that is valid JSON is parsed, so events arrives as an array and not as a
  // string.
  EXPECT_EQ(found.calls[0].args["events"][0]["quote"], "сахар 6,2");
  EXPECT_EQ(found.calls[1].id, "txt0_1");
  // The blanks around the date are trimmed, and since the date is not valid JSON it stays a
  // string.
  EXPECT_EQ(found.calls[1].rawArgs, R"({"from":"2025-03-01","mode":"daily"})");
  // The long runs of line breaks left around the removed block shrink to one blank line.
  EXPECT_EQ(found.text, "Записал.\n\nГотово.");
}

TEST(TextToolCalls, NamespacedTagsSingleQuotesAndNumbers) {
  // The call opens without a prefix and closes with one, so tags must pair up regardless of it.
  // Here 5.5 becomes a number, and the words stay text.
  const std::string text = "<invoke name='predict'>" + param("low", "5.5", "fn:") + param("criteria", "выше — плохо", "fn:") +
                           close("fn:invoke");
  const auto found = parseTextToolCalls(text, "txt2");
  ASSERT_EQ(found.calls.size(), 1u);
  EXPECT_EQ(found.calls[0].args["low"], 5.5);
  EXPECT_EQ(found.calls[0].args["criteria"], "выше — плохо");
  EXPECT_EQ(found.text, "");
}

TEST(TextToolCalls, TextWithoutCallsStaysAsItIs) {
  // A call that is never closed yields nothing, and the text then keeps even its extra line
  // breaks.
  const std::string text = "Сахар <7 — хорошо.\n\n\n<invoke name=\"x\"> без конца";
  const auto found = parseTextToolCalls(text, "txt0");
  EXPECT_TRUE(found.calls.empty());
  EXPECT_EQ(found.text, text);
}

TEST(TextToolCalls, StreamingTextIsShownWithoutMarkup) {
  const std::string block = invoke("record_events", param("events", "[]"));
  // A finished block vanishes but leaves the spaces on both sides, hence the double one. An
  // unfinished block hides the rest of the text, and so does a tail such as "<func" or a lone "<"
  // that may still grow into a tag. "<7" cannot, so it is shown.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Записал. " + block + " Дальше", "Записал.  Дальше"},
      {"Записал.\n<function_calls>\n<invoke name=\"rec", "Записал."},
      {"Записал.\n<invoke name=\"record_events\">", "Записал."},
      {"Записал. <func", "Записал."},
      {"Записал. <", "Записал."},
      {"сахар <7 и >5", "сахар <7 и >5"},
      {"Готово  \n", "Готово"},
  };
  for (const auto& [streamed, shown] : cases) EXPECT_EQ(stripToolMarkup(streamed), shown) << streamed;
}

}  // namespace
}  // namespace velun
