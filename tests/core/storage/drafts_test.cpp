/*
 * Checks that unsent text is kept per chat program and per document as rows in the settings table,
 * under keys beginning with "draft:". Each draft carries the time it was saved, which decides who
 * goes when the number of document drafts passes kDraftsKept. A refused save must leave the
 * earlier draft in place, and saving must not queue anything for other devices. The tests move the
 * fixture's clock by hand, because the order of saving depends on it.
 */
#include "core/storage/drafts.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/common/errors.hpp"
#include "core/common/time.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// Keeps an empty draft apart from a missing one, which several tests below rely on.
std::string textOf(const std::optional<Draft>& draft) { return draft ? draft->text : "<none>"; }

TEST(Drafts, EachProgramAndDocumentKeepsItsOwnTextWithItsTime) {
  RepoFixture f;
  Repository& repo = *f.repo;
  // Taken before any save, so rows the fixture itself may have queued do not count against the
  // drafts.
  const Json outbox = f.db().scalar("SELECT count(*) FROM outbox");
  saveChatDraft(repo, "program-a", "сахар 5,8");
  saveChatDraft(repo, "program-b", "овсянка 200 г");
  f.clock.advance(std::chrono::minutes(7));
  saveDocumentDraft(repo, "doc-1", "# План\nходить");
  saveDocumentDraft(repo, "doc-2", "");

  EXPECT_EQ(textOf(chatDraft(repo, "program-a")), "сахар 5,8");
  EXPECT_EQ(textOf(chatDraft(repo, "program-b")), "овсянка 200 г");
  EXPECT_EQ(textOf(chatDraft(repo, "program-c")), "<none>");
  EXPECT_EQ(textOf(documentDraft(repo, "doc-1")), "# План\nходить");
  EXPECT_EQ(textOf(documentDraft(repo, "doc-2")), "") << "a document emptied on purpose is a change too";
  // The clock moved 7 minutes after the chat drafts, so these stay at 09:00 and the document draft
  // reads 09:07.
  EXPECT_EQ(chatDraft(repo, "program-a")->savedAt, "2025-03-05T09:00:00.000+03:00");
  EXPECT_EQ(documentDraft(repo, "doc-1")->savedAt, "2025-03-05T09:07:00.000+03:00");
  // Device-local: nothing of it waits to go to the other devices.
  EXPECT_EQ(f.db().scalar("SELECT count(*) FROM outbox"), outbox);
}

TEST(Drafts, ABlankChatInputAndADroppedDocumentAreForgotten) {
  RepoFixture f;
  Repository& repo = *f.repo;
  saveChatDraft(repo, "program-a", "сахар 5,8");
  // Input of nothing but white space removes the earlier draft. Documents differ: an empty text is
  // kept for them.
  saveChatDraft(repo, "program-a", "  \n");
  saveDocumentDraft(repo, "doc-1", "текст");
  dropDocumentDraft(repo, "doc-1");
  // Dropping a draft that never existed must pass quietly.
  dropDocumentDraft(repo, "doc-never");
  EXPECT_EQ(textOf(chatDraft(repo, "program-a")), "<none>");
  EXPECT_EQ(textOf(documentDraft(repo, "doc-1")), "<none>");
  // Looks past the reading functions: the rows themselves must be gone, not merely hidden.
  EXPECT_EQ(f.db().scalar("SELECT count(*) FROM settings WHERE key LIKE 'draft:%'"), 0);
}

TEST(Drafts, TextsKeepTheLimitsOfWhatTheyWillBecome) {
  RepoFixture f;
  Repository& repo = *f.repo;
  struct Case {
    const char* what;
    std::function<void()> save;
    std::string refusal;
  };
  const Case cases[] = {
      {"a reply at its limit", [&] { saveChatDraft(repo, "p", std::string(20'000, 'a')); }, ""},
      {"a reply one over, in letters of two bytes",
       [&] {
         std::string text;
         // 20,001 letters, one above the limit, though they take 40,002 bytes. The refusal speaks
         // of characters, not bytes.
         for (int n = 0; n < 20'001; ++n) text += "я";
         saveChatDraft(repo, "p", text);
       },
       "«Реплика» длиннее 20000 знаков — сократите."},
      {"a document one over", [&] { saveDocumentDraft(repo, "d", std::string(1'000'001, 'a')); },
       "«Документ» длиннее 1000000 знаков — сократите."},
  };
  // The order of cases matters: the first saves under "p", and the second is refused under the
  // same key, so the check after the loop can see that the first text survived.
  for (const Case& c : cases) {
    // Stays empty when the save succeeds, which is what an empty refusal in the table means.
    std::string refused;
    try {
      c.save();
    } catch (const UserError& error) {
      refused = error.what();
    }
    EXPECT_EQ(refused, c.refusal) << c.what;
  }
  EXPECT_EQ(chatDraft(repo, "p")->text.size(), 20'000u) << "a refused draft leaves the kept one";
  EXPECT_FALSE(documentDraft(repo, "d"));
}

TEST(Drafts, PastTheBoundTheOldestGoAndTheOneJustKeptStays) {
  RepoFixture f;
  Repository& repo = *f.repo;
  // Fills the store exactly to its bound. The one-second steps give each draft its own time, so it
  // is clear which is the oldest.
  for (int n = 0; n < kDraftsKept; ++n) {
    saveDocumentDraft(repo, "doc-" + std::to_string(n), "текст " + std::to_string(n));
    f.clock.advance(std::chrono::seconds(1));
  }
  // Chat drafts have their own keys and must neither use up a document's place nor be pushed out
  // by documents.
  saveChatDraft(repo, "program-a", "чат не считается с документами");
  // Typing again into the oldest makes it the newest; then one more pushes out the next oldest.
  saveDocumentDraft(repo, "doc-0", "снова");
  f.clock.advance(std::chrono::seconds(1));
  // This is one more than the bound. doc-0 was just saved again, so doc-1 is now the oldest and is
  // the one to go.
  saveDocumentDraft(repo, "doc-new", "ещё один");
  EXPECT_EQ(textOf(documentDraft(repo, "doc-0")), "снова");
  EXPECT_EQ(textOf(documentDraft(repo, "doc-1")), "<none>");
  EXPECT_EQ(textOf(documentDraft(repo, "doc-2")), "текст 2");
  EXPECT_EQ(textOf(documentDraft(repo, "doc-new")), "ещё один");
  EXPECT_EQ(textOf(chatDraft(repo, "program-a")), "чат не считается с документами");
  EXPECT_EQ(f.db().scalar("SELECT count(*) FROM settings WHERE key LIKE 'draft:doc:%'"), kDraftsKept);

  // Of drafts kept in the same millisecond, the one just kept still stays.
  for (int n = 0; n < kDraftsKept + 2; ++n) saveDocumentDraft(repo, "a-" + std::to_string(n), "x");
  // The clock stood still through the loop, so time cannot tell the last draft from the rest. Its
  // index is kDraftsKept + 1, because the loop saves two more than fit.
  EXPECT_TRUE(documentDraft(repo, "a-" + std::to_string(kDraftsKept + 1)));
  EXPECT_EQ(f.db().scalar("SELECT count(*) FROM settings WHERE key LIKE 'draft:doc:%'"), kDraftsKept);
}

}  // namespace
}  // namespace velun
