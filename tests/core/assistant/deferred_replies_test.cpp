/*
 * Covers replies that wait to be parsed: the retry delay after failures, the bar that reports the
 * queue, and storing a reply unparsed. QueueBackoff gets the time as an argument, so its test
 * steps through an hour and a half without a clock. The mode test uses a fixture repository, where
 * the number of deferred rows decides what setAiMode answers.
 */
#include "core/assistant/deferred_replies.hpp"

#include <gtest/gtest.h>

#include "core/assistant/chat_reply.hpp"
#include "core/storage/chat_messages.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using testing::RepoFixture;

TEST(QueueBackoff, DoublesFromAMinuteToHalfAnHourAndStartsOverAfterASuccess) {
  const TimePoint start = *parseIsoTime("2025-03-05T09:00:00+03:00");
  QueueBackoff backoff;
  EXPECT_TRUE(backoff.due(start));
  TimePoint now = start;
  // After the n-th failure in a row the next attempt is this far ahead.
  const std::vector<seconds> ahead = {seconds(60), seconds(120), seconds(240), seconds(480),
                                      seconds(960), seconds(1800), seconds(1800)};
  // Doubling gives 60, 120, 240, 480 and 960 seconds; the next would be 1920 and is held at 1800.
  // An attempt is due from the exact second on, not one second earlier.
  for (const auto& expected : ahead) {
    backoff.failed(now);
    EXPECT_EQ(*backoff.nextTry() - now, expected);
    EXPECT_FALSE(backoff.due(now + expected - seconds(1)));
    now += expected;
    EXPECT_TRUE(backoff.due(now));
  }
  backoff.clearNextTry();
  // The start lies before the attempt scheduled last, so this holds only because clearNextTry
  // dropped it.
  EXPECT_TRUE(backoff.due(start)) << "the network came back: try at once";
  EXPECT_EQ(backoff.delay(), minutes(30)) << "…but the delay is kept";
  backoff.succeeded();
  backoff.failed(now);
  EXPECT_EQ(*backoff.nextTry() - now, seconds(60));
}

TEST(DeferredReplies, QueueBarSaysWhatWaitsAndWhy) {
  struct Case {
    Json queue;
    std::string bar;
  };
  // An error alone gives an empty bar: the reason appears just when something waits.
  const std::vector<Case> cases = {
      {{{"pending", 0}, {"deferred", 0}, {"error", "нет сети"}}, ""},
      {{{"pending", 0}, {"deferred", 2}, {"error", ""}}, "Отложено: 2"},
      {{{"pending", 1}, {"deferred", 0}, {"error", ""}}, "Не разобрано: 1"},
      {{{"pending", 3}, {"deferred", 2}, {"error", "нет сети"}}, "Отложено: 2 · Не разобрано: 3 · нет сети"},
  };
  for (const auto& c : cases) EXPECT_EQ(queueBarText(c.queue), c.bar) << c.queue.dump();
}

TEST(DeferredReplies, DeferringStoresTheReplyWithItsFilesAndTheModeAsksBeforeParsing) {
  RepoFixture fx;
  Repository& repo = *fx.repo;
  EXPECT_EQ(aiModeOf(repo), "now");
  const Json later = setAiMode(repo, "later");
  EXPECT_EQ(later["info"],
            "ИИ: потом — реплики сохраняются без разбора. Разобрать: «Разобрать сейчас» или внешней программой через локальный API.");
  EXPECT_EQ(aiModeOf(repo), "later");

  const auto photo = deferReply(repo, "", Json::array({{{"mime", "image/jpeg"}, {"title", "тарелка.jpg"},
                                                        {"data", "data:image/jpeg;base64,AAAA"}}}));
  const auto row = *findMessage(repo, photo);
  EXPECT_EQ(row["text"], "(вложение)");
  EXPECT_EQ(row["parse_status"], "deferred");
  ASSERT_EQ(attachmentsByMessage(repo, photo).size(), 1u);
  EXPECT_THROW((void)deferReply(repo, "  ", Json::array()), UserError);

  deferReply(repo, "купил хлеб", Json::array());
  // With replies deferred the result is a question instead of a notice. The two counted are the
  // photo and the bread; the blank reply that threw was not stored.
  const Json now = setAiMode(repo, "now");
  EXPECT_EQ(now["confirm"], "ИИ снова сразу. Разобрать отложенные (2) сейчас?");
  EXPECT_FALSE(now.contains("info"));
  // Emptying the queue directly in the table needs no gateway; the same call then answers with
  // info.
  fx.db().execute("UPDATE messages SET parse_status = 'done' WHERE parse_status = 'deferred'");
  EXPECT_EQ(setAiMode(repo, "now")["info"], "ИИ: сразу — реплики снова уходят ИИ.");
  EXPECT_THROW(setAiMode(repo, "sometimes"), UserError);
}

}  // namespace
}  // namespace velun
