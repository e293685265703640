/*
 * Checks what the assistant is told at the start of a turn: which journal records fall into its
 * time window and what the prefix says in and out of test mode. Records go in through sugarAt, and
 * shown looks for their ids in the lines that come back. The window normally covers the last 24
 * hours and starts earlier when queued replies reach further back.
 */
#include <gtest/gtest.h>

#include "core/assistant/turn_context.hpp"
#include "core/common/ids.hpp"
#include "core/common/time.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

// The text must be a valid ISO time, because the optional is dereferenced unchecked.
TimePoint at(const char* text) { return *parseIsoTime(text); }

class TurnContextTest : public ::testing::Test {
 protected:
  // Stores a reading of 6 and returns its full id, which shown shortens itself.
  std::string sugarAt(const char* time) {
    std::string type_id;
    for (const Row& type : loadTypes(*fx.repo)) {
      if (type["code"] == "glucose") type_id = type["id"].get<std::string>();
    }
    return insertEvent(*fx.repo, {{"type_id", type_id}, {"at", time}, {"data", {{"value", 6}}}});
  }

  // Matches on the bracketed short id, so the wording of a line can change without touching these
  // tests.
  bool shown(const std::vector<std::string>& lines, const std::string& id) {
    for (const std::string& line : lines) {
      if (line.find("[" + shortId(id) + "]") != std::string::npos) return true;
    }
    return false;
  }

  testing::RepoFixture fx;
};

TEST_F(TurnContextTest, QueuedRepliesFromYesterdayEveningWidenTheJournalWindow) {
  // The oldest queued reply is from 20:00 and the window starts six hours before it, at 14:00:
  // 13:30 falls out and 14:30 stays in.
  const std::string before_reach = sugarAt("2025-03-04T13:30:00.000+03:00");
  const std::string in_reach = sugarAt("2025-03-04T14:30:00.000+03:00");
  const std::string last_day = sugarAt("2025-03-05T21:00:00.000+03:00");
  const std::string too_late = sugarAt("2025-03-05T22:01:30.000+03:00");
  const TimePoint now = at("2025-03-05T22:00:00+03:00");
  // The older reply stands second on purpose: the start must come from the earliest time, not from
  // the first element.
  const std::vector<QueuedReply> queue{{"b", "потом", "2025-03-04T21:00:00.000+03:00"},
                                       {"a", "поел", "2025-03-04T20:00:00.000+03:00"}};

  const auto earliest = journalStartForQueue(queue);
  ASSERT_TRUE(earliest);
  EXPECT_EQ(localIsoTime(*earliest), "2025-03-04T14:00:00.000+03:00");

  const auto widened = journalForContext(*fx.repo, now, earliest);
  EXPECT_FALSE(shown(widened, before_reach));
  EXPECT_TRUE(shown(widened, in_reach));
  EXPECT_TRUE(shown(widened, last_day));
  EXPECT_FALSE(shown(widened, too_late));  // more than a minute ahead

  // Without a queue the window opens at 22:00 on 4 March, which drops the 14:30 record.
  const auto plain = journalForContext(*fx.repo, now);
  EXPECT_FALSE(shown(plain, in_reach));
  EXPECT_TRUE(shown(plain, last_day));

  // A later `earliest` never shortens the last 24 hours.
  EXPECT_TRUE(shown(journalForContext(*fx.repo, now, at("2025-03-05T21:30:00+03:00")), last_day));
  EXPECT_FALSE(journalStartForQueue({}));
}

TEST_F(TurnContextTest, TestRecordsAndTheTestLineOnlyInTestMode) {
  // The mode at the moment of saving marks the record as a test, so it is on for the insert and
  // off again before the first prefix.
  fx.repo->setTestMode(true);
  const std::string test_record = sugarAt("2025-03-05T08:00:00.000+03:00");
  fx.repo->setTestMode(false);
  const TimePoint now = fx.repo->now();

  const std::string outside = turnPrefix(*fx.repo, now, {});
  EXPECT_EQ(outside,
            "[Сейчас: 2025-03-05T09:00:00.000+03:00, ср 05.03 (сегодня) 09:00. В истории у реплик пользователя — когда "
            "сказано; «сегодня», «вчера», «утром» в них — от их даты, не от сегодняшней. В своих ответах таких меток "
            "не пиши.]\n[Журнал за сутки пуст]");

  fx.repo->setTestMode(true);
  const std::string inside = turnPrefix(*fx.repo, now, {});
  EXPECT_TRUE(inside.starts_with("[РЕЖИМ ТЕСТА: пользователь проверяет приложение, всё записанное помечается как тест]\n"));
  EXPECT_NE(inside.find("[тест] [" + shortId(test_record) + "] 08:00 Сахар (value=6)"), std::string::npos);
}

}  // namespace
}  // namespace velun
