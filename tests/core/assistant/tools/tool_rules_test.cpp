/*
 * Pins the rules shared by the assistant's tools: whether a quote occurs in the user's words,
 * which queued reply a quote belongs to, how loosely typed arguments are read, and when a record
 * is too old to change. The queue test edits one ToolContext step by step, so its expectations
 * depend on their order. The rest are plain calls with literal input.
 */
#include "core/assistant/tools/tool_rules.hpp"

#include <gtest/gtest.h>

#include "tool_fixture.hpp"

namespace velun {
namespace {

using testing::ToolFixture;

TEST(ToolRules, QuoteChecks) {
  struct Case {
    const char* quote;
    const char* words;
    bool normalized;  // record_events, fix_events, goal
    bool simple;      // the other tools
  };
  const Case cases[] = {
      {"сахар 6,1", "Утром Сахар 6,1 после еды", true, true},
      {"  ёлка  ", "под ЕЛКОЙ ёлка стоит", true, true},
      {"сахар   6,1", "сахар 6,1", true, false},  // runs of spaces only fold in the normalized form
      {"сахар 6,1", "сахар\n6,1", true, false},
      {"сахар 7", "сахар 6,1", false, false},
      {"", "сахар 6,1", false, false},
      {"   ", "сахар 6,1", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoteFound(c.quote, c.words), c.normalized) << c.quote << " in " << c.words;
    EXPECT_EQ(quoteFoundSimple(c.quote, c.words), c.simple) << c.quote << " in " << c.words;
  }
}

TEST(ToolRules, AQuoteBelongsToTheNewestQueuedReplyThatSaysIt) {
  ToolFixture f;
  ToolContext ctx = f.turn("");
  // Listed oldest first. Both replies say "выпил кофе" once case and the double space are folded,
  // so q2 can win only by being newer.
  ctx.queue = {{"q1", "Сахар 7,5, выпил кофе", "2025-03-05T07:00:00.000+03:00"},
               {"q2", "выпил  Кофе ещё раз", "2025-03-05T08:00:00.000+03:00"}};
  ctx.newText = "и ещё сахар 6,0";
  // Captures ctx by reference, so the later queue.clear() is seen here too; "-" stands for a null
  // result.
  const auto reply = [&](const char* quote) {
    const QueuedReply* found = replyForQuote(ctx, quote);
    return found ? found->id : std::string("-");
  };
  EXPECT_EQ(reply("сахар 7,5"), "q1");
  EXPECT_EQ(reply("выпил кофе"), "q2") << "the newest one that contains it";
  EXPECT_EQ(reply("сахар 6,0"), "-") << "the new reply says it";
  EXPECT_EQ(reply("ещё"), "-") << "the new reply says it too";
  EXPECT_EQ(reply(""), "-");
  ctx.queue.clear();
  EXPECT_EQ(reply("сахар 7,5"), "-") << "no queue";
}

TEST(ToolRules, IdArgumentsAndTheLastDay) {
  EXPECT_EQ(idArgument(" a1b2c3d4 "), "a1b2c3d4");
  EXPECT_EQ(idArgument(Json{{"event_id", "a1b2"}}), "a1b2");
  EXPECT_EQ(idArgument(Json{{"id", "c3d4"}, {"event_id", "a1b2"}}), "c3d4");
  EXPECT_EQ(idArgument(Json::array()), "");

  const TimePoint now = *parseIsoTime("2025-03-05T09:00:00+03:00");
  // One recent time is enough to allow a change: this record happened two days ago but was updated
  // an hour before now.
  const Json old_changed_now = {{"at", "2025-03-03T08:00:00.000+03:00"}, {"updated_at", "2025-03-05T08:00:00.000+03:00"}};
  const Json recent = {{"at", "2025-03-04T09:30:00.000+03:00"}, {"updated_at", "2025-03-01T08:00:00.000+03:00"}};
  // Both times are too old here: updated_at at 08:59 is 24 hours and one minute before now.
  const Json old = {{"at", "2025-03-03T08:00:00.000+03:00"}, {"updated_at", "2025-03-04T08:59:00.000+03:00"}};
  EXPECT_FALSE(lastDayRefusal(old_changed_now, "a1b2", now));
  EXPECT_FALSE(lastDayRefusal(recent, "a1b2", now));
  EXPECT_EQ(lastDayRefusal(old, "a1b2", now),
            "[a1b2] старше суток — ИИ записи старше дня не меняет и не удаляет. Если там правда ошибка, пользователь "
            "исправит её сам в журнале.");

  // The space groups thousands and the comma is the decimal mark, so "1 200,5" reads as 1200.5.
  const Json args = {{"n", "1 200,5"}, {"b", "принял"}, {"x", "много"}};
  EXPECT_EQ(numberArgument(args, "n"), 1200.5);
  EXPECT_FALSE(numberArgument(args, "x"));
  EXPECT_EQ(boolArgument(args, "b"), true);
  EXPECT_FALSE(boolArgument(args, "x"));
}

}  // namespace
}  // namespace velun
