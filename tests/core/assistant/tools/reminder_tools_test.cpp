/*
 * Checks the tools that create and close reminders. Creation turns a delay or a clock time into a
 * stored moment, tidies the text and reads which records should close the reminder; closing tells
 * done from cancelled and treats a daily reminder differently from a single one. Answers are
 * compared word for word, and the rows are then read back, because the answer alone does not show
 * the stored status or time.
 */
#include <gtest/gtest.h>

#include "core/assistant/tools/reminder_tools.hpp"
#include "core/reminders/reminders.hpp"
#include "tool_fixture.hpp"

namespace velun {
namespace {

class ReminderTools : public ::testing::Test, public testing::ToolFixture {};

TEST_F(ReminderTools, RemindReadsItsTimeTextAndExpectations) {
  // The 20 seconds matter: they make 10:00 already past and give the relative delay a part of a
  // minute to round.
  setNow("2025-03-05T10:00:20.000+03:00");
  struct Case {
    Json args;
    std::string answer;  // with {id} for the new reminder's prefix
    const char* at;      // stored time, when one is stored
  };
  // Thirty minutes from 10:00:20 is 10:30:20, rounded up to 10:31 so that it does not ring early.
  // A bare 10:00 has just passed and moves to tomorrow. A full date in the past is not moved but
  // refused, with the same answer as an unreadable time. The final "!" of the text is dropped
  // before the answer adds its full stop.
  const std::vector<Case> cases = {
      {{{"in_minutes", 30}, {"text", "померить сахар!"}}, "Напоминание [{id}] на ср 05.03 (сегодня) 10:31: померить сахар.",
       "2025-03-05T10:31:00.000+03:00"},
      {{{"at", "10:00"}, {"text", "таблетка"}, {"repeat", "daily"}},
       "Напоминание [{id}] на чт 06.03 (завтра) 10:00: таблетка.", "2025-03-06T10:00:00.000+03:00"},
      {{{"at", "11:15"}, {"text", "сахар"}, {"expects", "glucose, med:Метформин"}},
       "Напоминание [{id}] на ср 05.03 (сегодня) 11:15: сахар. Закроется само записями: glucose, med:Метформин.",
       "2025-03-05T11:15:00.000+03:00"},
      {{{"at", "2025-03-05T09:00:00+03:00"}, {"text", "прошло"}}, "Нужно время в будущем: in_minutes или at.", nullptr},
      {{{"at", "когда-нибудь"}, {"text", "никогда"}}, "Нужно время в будущем: in_minutes или at.", nullptr},
      {{{"in_minutes", 5}, {"text", "  "}}, "Нужен текст напоминания.", nullptr},
  };
  for (const Case& c : cases) {
    // Names the arguments in a failure message, since all rows share the checks below.
    SCOPED_TRACE(c.args.dump());
    ToolContext ctx = turn("напомни");
    const ToolResult result = remindTool(c.args, ctx);
    if (!c.at) {
      EXPECT_TRUE(result.failed);
      EXPECT_EQ(result.content, c.answer);
      continue;
    }
    ASSERT_FALSE(result.failed) << result.content;
    // Reminders from earlier rows stay in the table, so the newest one is taken by insertion
    // order.
    const Row stored = *repo->db().selectOne("SELECT * FROM reminders ORDER BY rowid DESC LIMIT 1");
    std::string answer = c.answer;
    // The id is known only after the call, so its first eight characters replace the
    // four-character mark "{id}".
    answer.replace(answer.find("{id}"), 4, stored["id"].get<std::string>().substr(0, 8));
    EXPECT_EQ(result.content, answer);
    EXPECT_EQ(stored["at"], c.at);
    EXPECT_EQ(stored["created_by"], "ai");
    EXPECT_EQ(stored["message_id"], "anchor-message");
    EXPECT_EQ(result.extra["reminder"]["at"], c.at);
  }
  ToolContext ctx = turn("напомни");
  // Expectations may also come as a list. One unknown type refuses the whole reminder, and only
  // the part before the colon is named as unknown.
  const ToolResult unknown = remindTool({{"in_minutes", 5}, {"text", "x"}, {"expects", {"glucose", "pulse:быстрый"}}}, ctx);
  EXPECT_TRUE(unknown.failed);
  EXPECT_TRUE(unknown.content.starts_with("expects: нет типов pulse. Есть: ")) << unknown.content;
  EXPECT_NE(unknown.content.find("glucose"), std::string::npos);
}

TEST_F(ReminderTools, CancelReminderAcknowledgesOrCancels) {
  // Three reminders for three outcomes: a single one done, a daily one done for today, and one
  // cancelled.
  const std::string once = addReminder(*repo, {.at = "2025-03-05T10:00:00.000+03:00", .text = "таблетка"});
  const std::string daily = addReminder(*repo, {.at = "2025-03-05T21:00:00.000+03:00", .text = "сахар перед сном", .repeat = "daily"});
  const std::string other = addReminder(*repo, {.at = "2025-03-05T22:00:00.000+03:00", .text = "прогулка"});
  ToolContext ctx = turn("сделал");
  EXPECT_EQ(cancelReminderTool({{"id", once.substr(0, 8)}, {"done", true}}, ctx).content, "Выполнено: таблетка.");
  EXPECT_EQ(getReminder(*repo, once)->at("status"), "done");
  // "true" given as text counts as true. Closing the daily reminder for good would stop it on
  // later days, so it stays pending and just gets the time of acknowledgement.
  EXPECT_EQ(cancelReminderTool({{"id", daily.substr(0, 8)}, {"done", "true"}}, ctx).content,
            "Отмечено на сегодня (ежедневное остаётся): сахар перед сном.");
  EXPECT_EQ(getReminder(*repo, daily)->at("status"), "pending");
  EXPECT_EQ(getReminder(*repo, daily)->at("ack_at"), repo->nowIso());
  // Without "done" the same call means cancelling, which is stored as a different status from
  // completion.
  EXPECT_EQ(cancelReminderTool({{"id", other.substr(0, 8)}}, ctx).content, "Отменено: прогулка.");
  EXPECT_EQ(getReminder(*repo, other)->at("status"), "cancelled");
  // An id that fits no reminder is a failure, so the assistant cannot report it as closed.
  const ToolResult missing = cancelReminderTool({{"id", "ffffffff"}}, ctx);
  EXPECT_TRUE(missing.failed);
  EXPECT_EQ(missing.content, "Такого напоминания нет.");
}

}  // namespace
}  // namespace velun
