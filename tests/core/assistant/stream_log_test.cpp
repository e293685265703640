/*
 * Writes rounds of model calls to the stream log and reads them back as a short list, as full
 * rounds and as a file for export. The list goes newest first with shortened text, while rounds
 * and the file go oldest first. All programs share one table and one limit on its rows.
 */
#include "core/assistant/stream_log.hpp"

#include <gtest/gtest.h>

#include "core/storage/chat_messages.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

TEST(StreamLog, KeepsTheNewest300RowsOfAllPrograms) {
  RepoFixture fx;
  Repository& repo = *fx.repo;
  // A second handle on the same database whose context names another program.
  Repository other = repo;
  other.context().profileId = "another-program";
  // One write above the limit, split 151 to 150. Neither program passes 300 alone, so a limit
  // counted per program would leave 301 rows.
  for (int i = 0; i < 301; ++i) {
    writeStreamLog(i % 2 ? other : repo, {{"round", i % 6}, {"model", "m"}, {"note", std::to_string(i)}});
  }
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM stream_log"), 300);
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM stream_log WHERE note = '0'"), 0);
  EXPECT_EQ(listStreamLog(repo, 1)[0]["note"], "300");
}

TEST(StreamLog, LongDataAddressesAreCutOutOfTheRequest) {
  // The prefix is 23 characters long, so the whole address is exactly 2000000.
  const std::string photo = "data:image/jpeg;base64," + std::string(2000000 - 23, 'A');
  const std::string small = "data:image/png;base64,AAAA";
  const Json request = {{"messages", {{{"content", {{{"type", "image_url"}, {"image_url", {{"url", photo}}}},
                                                    {{"type", "image_url"}, {"image_url", {{"url", small}}}}}}}}}};
  const Json shortened = shortenedRequest(request);
  // Forty characters stay, the prefix and 17 letters, followed by the full length; the
  // 26-character address below is left as it is.
  EXPECT_EQ(shortened["messages"][0]["content"][0]["image_url"]["url"],
            photo.substr(0, 40) + "…(2000000 симв.)");
  EXPECT_EQ(shortened["messages"][0]["content"][1]["image_url"]["url"], small);
}

TEST(StreamLog, RowsJoinTheirReplyAndFailedRoundsKeepWhatCame) {
  RepoFixture fx;
  Repository& repo = *fx.repo;
  const auto message = addMessage(repo, "user", "сахар 6,2");
  writeStreamLog(repo, {{"message_id", message}, {"round", 0}, {"model", "a/b"}, {"request", {{"model", "a/b"}}},
                        {"raw", {"data: {\"x\":1}", "data: [DONE]"}}, {"text", std::string(400, 'x')},
                        {"tool_calls", Json::array({{{"id", "c1"}, {"name", "record_events"}}})}, {"finish", "tool_calls"},
                        {"ms", 1200}});
  writeStreamLog(repo, {{"message_id", message}, {"round", 1}, {"model", "a/b"}, {"raw", {"data: {"}},
                        {"text", "Запи"}, {"error", "Шлюз ответил 500: упал"}});

  const Rows listed = listStreamLog(repo);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["error"], "Шлюз ответил 500: упал");
  EXPECT_EQ(listed[0]["text"], "Запи");
  EXPECT_EQ(listed[1]["message_text"], "сахар 6,2");
  EXPECT_EQ(listed[1]["text"].get<std::string>().size(), 300u);
  // The length counts the joined lines: 13 + 1 for the newline + 12 = 26.
  EXPECT_EQ(listed[1]["raw_length"], 26);

  const Rows rounds = getStreamLog(repo, "", message);
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_EQ(rounds[0]["raw"], "data: {\"x\":1}\ndata: [DONE]");
  // The first eight characters of an id are enough to find its row.
  EXPECT_EQ(getStreamLog(repo, listed[0]["id"].get<std::string>().substr(0, 8)).size(), 1u);
  // "%" is taken literally; as a LIKE wildcard it would match both rows.
  EXPECT_EQ(getStreamLog(repo, "%").size(), 0u);

  const Json file = Json::parse(streamLogFileText(repo));
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(file[0]["round"], 0);
  EXPECT_EQ(streamLogFileName(fx.clock.now()), "лог-ии-2025-03-05-06-00.json");
}

}  // namespace
}  // namespace velun
