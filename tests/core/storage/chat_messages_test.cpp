/*
 * Checks how chat messages are selected, counted and marked as parsed, each test on a fresh
 * repository. A "session" message acts as a mark: history and session statistics begin after the
 * latest one, while the plain list ignores it. Order goes by the instant a message was written,
 * and then by insertion when the instants are equal. Further tests follow the parse status of
 * replies, the separation of test messages, and the files attached to a message.
 */
#include "core/storage/chat_messages.hpp"

#include <gtest/gtest.h>

#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// Reduces rows to their texts, so one comparison checks both the choice of rows and their order.
std::vector<std::string> texts(const Rows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row["text"]);
  return out;
}

TEST(ChatMessages, HistoryStartsAfterTheLatestMarkEvenAtTheSameMoment) {
  RepoFixture fx;
  Repository& repo = *fx.repo;
  addMessage(repo, "user", "до сессии");
  // The clock has not moved since the previous message, so time alone cannot place the mark
  // between its two neighbours.
  addMessage(repo, "session", "", {{"usage", {{"kind", "reset"}}}});
  addMessage(repo, "user", "после, в ту же миллисекунду");
  fx.clock.advance(std::chrono::minutes(1));
  addMessage(repo, "quick", "кнопка");
  addMessage(repo, "assistant", "ответ", {{"cost", 0.5}});

  const auto history = chatHistory(repo);
  ASSERT_TRUE(history.mark.has_value());
  EXPECT_EQ((*history.mark)["usage"]["kind"], "reset");
  // Insertion order settles the tie above, but the helper column must not leak into the returned
  // row.
  EXPECT_FALSE(history.mark->contains("rowid"));
  // The "quick" message follows the mark too, yet it is left out of history; the plain list below
  // does include it.
  EXPECT_EQ(texts(history.messages), (std::vector<std::string>{"после, в ту же миллисекунду", "ответ"}));
  // The limit keeps the newest message, not the first one after the mark.
  EXPECT_EQ(texts(chatHistory(repo, 1).messages), (std::vector<std::string>{"ответ"}));
  EXPECT_EQ(texts(listMessages(repo, 2)), (std::vector<std::string>{"кнопка", "ответ"}));

  const Json stats = sessionStats(repo);
  // Counts the same two messages that history returns, so the "quick" one does not add to n.
  EXPECT_EQ(stats["n"], 2);
  EXPECT_DOUBLE_EQ(stats["cost"].get<double>(), 0.5);
  EXPECT_EQ(stats["kind"], "reset");
  EXPECT_DOUBLE_EQ(stats["today"].get<double>(), 0.5);
}

TEST(ChatMessages, TheNewestAreChosenByInstantWhateverOffsetTheyWereWrittenIn) {
  RepoFixture fx;
  Repository& repo = *fx.repo;
  addMessage(repo, "user", "давно", {{"at", "2025-02-01T09:00:00+03:00"}});
  // The mark stands at 22:00+03:00, which is 19:00Z. The next message reads 23:00 but is 18:00Z,
  // an hour before it, and so belongs to the earlier session.
  addMessage(repo, "session", "", {{"at", "2025-03-04T22:00:00+03:00"}, {"usage", {{"kind", "reset"}}}});
  addMessage(repo, "user", "до метки, хоть текст и позже", {{"at", "2025-03-04T23:00:00+05:00"}});  // 18:00Z
  addMessage(repo, "user", "06:00Z", {{"at", "2025-03-05T09:00:00+03:00"}});
  addMessage(repo, "user", "07:00Z", {{"at", "2025-03-05T10:00:00+03:00"}});
  // As text 08:30 sorts before 09:00 and 10:00, yet those are 06:00Z and 07:00Z, so this is the
  // later instant.
  addMessage(repo, "user", "08:30Z", {{"at", "2025-03-05T08:30:00+00:00"}});
  // Written in a zone twelve hours behind: the text says the day before, the instant is the newest.
  addMessage(repo, "assistant", "11:30Z", {{"at", "2025-03-04T23:30:00-12:00"}});

  // The newest two are chosen by instant and then returned oldest first.
  EXPECT_EQ(texts(listMessages(repo, 2)), (std::vector<std::string>{"08:30Z", "11:30Z"}));
  EXPECT_EQ(texts(listMessages(repo, 3)), (std::vector<std::string>{"07:00Z", "08:30Z", "11:30Z"}));
  EXPECT_EQ(texts(chatHistory(repo, 20).messages),
            (std::vector<std::string>{"06:00Z", "07:00Z", "08:30Z", "11:30Z"}))
      << "after the mark by instant, though one of them reads as earlier text";
  // The full list holds the mark itself as well: six messages and one session row.
  EXPECT_EQ(listMessages(repo, 10).size(), 7u);
}

TEST(ChatMessages, PendingRepliesAndTheirParseStatus) {
  RepoFixture fx;
  Repository& repo = *fx.repo;
  const auto first = addMessage(repo, "user", "первая", {{"parse_status", "pending"}});
  fx.clock.advance(std::chrono::minutes(1));
  const auto later = addMessage(repo, "user", "отложенная", {{"parse_status", "deferred"}});
  // Makes the deferred reply look as if it came from another device, so the device filter has
  // something to leave out.
  fx.db().execute("UPDATE messages SET device_id = 'other' WHERE id = ?", {later});

  EXPECT_EQ(texts(listPendingMessages(repo)), (std::vector<std::string>{"первая"}));
  // The second argument limits the list to this device's replies, and the third adds the deferred
  // ones. With both set, the foreign deferred reply drops out again.
  EXPECT_EQ(texts(listPendingMessages(repo, false, true)), (std::vector<std::string>{"первая", "отложенная"}));
  EXPECT_EQ(texts(listPendingMessages(repo, true, true)), (std::vector<std::string>{"первая"}));
  EXPECT_EQ(countPendingMessages(repo), (Json{{"pending", 1}, {"own", 1}, {"deferred", 1}}));

  // One call settles both replies and records who parsed them, in parsed_by.
  setMessagesParse(repo, {first, later}, "done", nullptr, "mcp:агент");
  auto row = *findMessage(repo, later);
  EXPECT_EQ(row["parse_status"], "done");
  EXPECT_EQ(row["parsed_by"], "mcp:агент");
  EXPECT_EQ(row["device_id"], "other");  // the author stays
  EXPECT_FALSE(row["parsed_at"].is_null());

  // Going back to pending clears the traces of the finished parse, time and author alike, and
  // keeps the reason for the failure.
  setMessagesParse(repo, {later}, "pending", "шлюз ответил 500");
  row = *findMessage(repo, later);
  EXPECT_TRUE(row["parsed_at"].is_null());
  EXPECT_TRUE(row["parsed_by"].is_null());
  EXPECT_EQ(row["parse_error"], "шлюз ответил 500");
  // The first reply stays done, so just the reopened one is waiting.
  EXPECT_TRUE(listPendingMessages(repo, false, true).size() == 1);
}

TEST(ChatMessages, TestRepliesWaitOnlyInTestMode) {
  RepoFixture fx;
  Repository& repo = *fx.repo;
  repo.setTestMode(true);
  addMessage(repo, "user", "тестовая", {{"parse_status", "pending"}});
  EXPECT_EQ(listPendingMessages(repo).size(), 1u);
  repo.setTestMode(false);
  // The reply is still stored as pending; leaving test mode is enough to hide it from the queue.
  EXPECT_TRUE(listPendingMessages(repo).empty());
  EXPECT_TRUE(chatHistory(repo, 20, false).messages.empty());
}

TEST(ChatMessages, AttachmentsKeepTheirOrderAndStatus) {
  RepoFixture fx;
  Repository& repo = *fx.repo;
  const auto message = addMessage(repo, "user", "(вложение)");
  const auto photo = addAttachment(repo, {{"mime", "image/jpeg"}, {"data", "data:image/jpeg;base64,AAAA"},
                                          {"message_id", message}});
  addAttachment(repo, {{"mime", "application/pdf"}, {"data", "data:application/pdf;base64,BBBB"}, {"title", "анализ.pdf"},
                       {"message_id", message}});
  // Both files were added at the same clock reading, so their order cannot come from a difference
  // in time.
  const Rows files = attachmentsByMessage(repo, message);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["id"], photo);
  EXPECT_EQ(files[1]["title"], "анализ.pdf");
  setAttachmentStatus(repo, photo, "recognized", Json::array({"e1"}));
  const Row stored = *fx.db().selectOne("SELECT kind, size, status, recognized FROM attachments WHERE id = ?", {photo});
  // No kind was given when the photo was added, and it is not derived from the image type.
  EXPECT_EQ(stored["kind"], "other");
  // The size is the length of the stored data text, prefix included: 23 characters of
  // "data:image/jpeg;base64," plus 4 make 27. It is not the 3 bytes the text decodes to.
  EXPECT_EQ(stored["size"], 27);
  EXPECT_EQ(stored["status"], "recognized");
  EXPECT_EQ(stored["recognized"], R"(["e1"])");
}

}  // namespace
}  // namespace velun
