#include "core/assistant/tools/tool_dispatch.hpp"

#include <gtest/gtest.h>

#include "core/assistant/tools/tool_memo.hpp"
#include "tool_fixture.hpp"

namespace velun {
namespace {

using testing::ToolFixture;

ToolCall callOf(const std::string& id, const std::string& name, const Json& args) {
  ToolCall call;
  call.id = id;
  call.name = name;
  call.args = args;
  return call;
}

TEST(ToolDispatch, WhatAToolRaisesIsItsFailedResultAndTheInsideStaysInside) {
  ToolFixture f;
  ToolContext ctx = f.turn("запомни: без сахара");
  const DispatchedCall refused =
      dispatchToolCall(callOf("c1", "add_rule", {{"text", std::string(1001, 'x')}, {"quote", "запомни"}}), ctx);
  EXPECT_TRUE(refused.result.failed);
  EXPECT_TRUE(refused.problem);
  EXPECT_EQ(refused.result.content, "«Правило» длиннее 1000 знаков — сократите.");

  f.db().execute("DROP TABLE rules");
  const DispatchedCall broken = dispatchToolCall(callOf("c2", "add_rule", {{"text", "без сахара"}, {"quote", "запомни"}}), ctx);
  EXPECT_TRUE(broken.result.failed);
  EXPECT_TRUE(broken.result.extra.value(kToolFault, false));
  EXPECT_EQ(broken.result.content,
            "Инструмент add_rule не сработал из-за сбоя в самом дневнике — ничего не изменено. Скажи пользователю, что "
            "это сейчас не получилось.");
}

// One reply, one write per call: a repeat (also under another id, as a model re-asked names it) answers
// what the first one did; other arguments, another reply, or no reply at all run anew.
TEST(ToolDispatch, AWritingCallRunsOncePerReply) {
  ToolFixture f;
  const Json sugar = {{"events", {{{"type", "glucose"}, {"fields", {{"value", 6.1}}}, {"quote", "сахар 6,1"}}}}};
  const Json other = {{"events", {{{"type", "glucose"}, {"fields", {{"value", 6.2}}}, {"quote", "сахар 6,1"}}}}};
  ToolContext ctx = f.turn("сахар 6,1");
  const DispatchedCall first = dispatchToolCall(callOf("c1", "record_events", sugar), ctx);
  const DispatchedCall again = dispatchToolCall(callOf("d7", "record_events", sugar), ctx);
  EXPECT_EQ(again.result.content, first.result.content);
  EXPECT_EQ(again.result.extra["saved"], first.result.extra["saved"]);
  EXPECT_EQ(f.journal().size(), 1u);

  (void)dispatchToolCall(callOf("c1", "record_events", other), ctx);
  EXPECT_EQ(f.journal().size(), 2u) << "the same id with other arguments is another call";

  ToolContext next = f.turn("сахар 6,1");
  next.anchorMessage = "another-message";
  (void)dispatchToolCall(callOf("c1", "record_events", sugar), next);
  ToolContext outside = f.turn("сахар 6,1");
  outside.anchorMessage.clear();
  (void)dispatchToolCall(callOf("", "record_events", sugar), outside);
  (void)dispatchToolCall(callOf("", "record_events", sugar), outside);
  EXPECT_EQ(f.journal().size(), 5u);

  // A read writes nothing and keeps nothing; a refusal that wrote nothing may be tried again.
  (void)dispatchToolCall(callOf("r1", "read_journal", {{"from", "2025-03-05"}}), ctx);
  (void)dispatchToolCall(callOf("r2", "add_rule", {{"text", "x"}, {"quote", "не сказано"}}), ctx);
  EXPECT_EQ(f.db().scalar("SELECT count(*) FROM tool_results"), 3);

  // Once no reply waits for them, the kept results go.
  forgetSettledToolResults(*f.repo);
  EXPECT_EQ(f.db().scalar("SELECT count(*) FROM tool_results"), 0);
}

}  // namespace
}  // namespace velun
