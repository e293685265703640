/*
 * Exercises documents as the page uses them: creating, saving, renaming, drafts, revisions and the
 * export of PDF attachments to the downloads directory. Attachments are inserted straight through
 * the repository and then addressed by operations, either by their bare id or as a document id
 * with the "att:" prefix. Two counters separate real writes from drafts: the shared dataRev value,
 * which rises when stored content changes, and the length of the document's revision list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/storage/chat_messages.hpp"
#include "support/gateway_app.hpp"

namespace velun {
namespace {

class DocumentOpsTest : public ::testing::Test, public testing::GatewayApp {
 protected:
  void SetUp() override { start(R"({"replies": [{"text": ["-"]}]})"); }
  // Stops the application while the fixture's other members still exist.
  void TearDown() override { app->stop(); }
  long long dataRev() { return app->state().get("dataRev").get<long long>(); }
};

TEST_F(DocumentOpsTest, APdfLandsUnderDownloadsByItsCleanedTitle) {
  Repository repo = app->repo();
  // The title tries to climb out of the directory. Dropping the leading dots turns "../../" into
  // "/../", and replacing slashes and the colon with underscores leaves "_.._выписка_ врач".
  const std::string pdf = addAttachment(repo, {{"mime", "application/pdf"},
                                               {"data", "data:application/pdf;base64,JVBERi0xLjQK"},
                                               {"title", "../../выписка: врач"}});
  const std::string photo = addAttachment(repo, {{"mime", "image/png"}, {"data", "data:image/png;base64,AAAA"}});
  const auto downloads = dir.path() / "Загрузки";
  std::filesystem::create_directories(downloads);
  setenv("VELUNOR_DOWNLOADS", downloads.c_str(), 1);
  const std::filesystem::path path = call("documentSavePdf", {{"attachmentId", pdf}})["path"].get<std::string>();
  // The refusal is collected while the redirect is still set, so even an image that got through
  // would be written to the test directory.
  const std::string refused = testing::rpcRefusal(*app, platform, "documentSavePdf", {{"attachmentId", photo}});
  unsetenv("VELUNOR_DOWNLOADS");
  EXPECT_EQ(path.parent_path(), downloads);
  EXPECT_EQ(path.filename().string(), "_.._выписка_ врач.pdf");  // leading dots dropped, slashes and colons gone
  // Binary mode keeps the bytes as written, so the comparison covers the decoded content down to
  // its final line feed.
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  EXPECT_EQ(bytes.str(), "%PDF-1.4\n");
  EXPECT_EQ(refused, "Это не PDF.");
}

TEST_F(DocumentOpsTest, WritesAreSeenElsewhereAndFilesAreNotDocuments) {
  const long long before = dataRev();
  const std::string id = call("documentCreate", {{"role", "note"}})["id"];
  EXPECT_EQ(call("documentOpen", {{"id", id}})["body"], "# Новая заметка\n\n");
  call("documentSave", {{"id", id}, {"body", "# План"}});
  EXPECT_EQ(call("documentRename", {{"id", id}, {"title", "  "}})["title"], "Без названия");
  // Create, save and rename raise the revision by one each; the open in between adds nothing.
  EXPECT_EQ(dataRev(), before + 3);
  Repository repo = app->repo();
  const std::string photo = addAttachment(repo, {{"mime", "image/png"}, {"data", "data:image/png;base64,AAAA"}});
  // The "att:" form of the id can be opened, and is marked as a file, but saving text to it is
  // refused as if no such document existed.
  EXPECT_EQ(testing::rpcRefusal(*app, platform, "documentSave", {{"id", "att:" + photo}, {"body", "x"}}), "Документа нет.");
  EXPECT_EQ(call("documentOpen", {{"id", "att:" + photo}})["file"], true);
}

TEST_F(DocumentOpsTest, UnsavedTextIsOfferedBackUntilSavedOrDiscardedAndWritesNoRevision) {
  const std::string id = call("documentCreate", {{"role", "note"}})["id"];
  // Read after the create, whose own increase would otherwise be counted against the drafts.
  const long long before = dataRev();
  call("saveDocumentDraft", {{"id", id}, {"body", "# Новая заметка\n\nходить"}});
  // The clock moves between two drafts so that the label shows which one survived: 09:05 belongs
  // to the second, which replaced the first.
  clock.advance(std::chrono::minutes(5));
  call("saveDocumentDraft", {{"id", id}, {"body", "# Новая заметка\n\nходить 30 минут"}});
  Json opened = call("documentOpen", {{"id", id}});
  EXPECT_EQ(opened["body"], "# Новая заметка\n\n") << "the stored text is still the saved one";
  EXPECT_EQ(opened["draft"], (Json{{"body", "# Новая заметка\n\nходить 30 минут"},
                                   {"label", "Черновик от 09:05"},
                                   {"resume", "продолжить"},
                                   {"discard", "отбросить"}}));
  EXPECT_EQ(call("documentRevisions", {{"id", id}}).size(), 1u);
  EXPECT_EQ(dataRev(), before) << "a draft is nothing the other views show";

  // Typed back to the stored text: nothing to offer.
  call("saveDocumentDraft", {{"id", id}, {"body", "# Новая заметка\n\n"}});
  EXPECT_TRUE(call("documentOpen", {{"id", id}})["draft"].is_null());

  struct Case {
    const char* what;
    const char* op;
    Json args;
  };
  // The revision id is fetched while this array is built, before the loop saves anything. The list
  // has one entry then, so back() is the text the document was created with.
  const Case ends[] = {
      {"saved", "documentSave", {{"id", id}, {"body", "сохранено"}}},
      {"discarded", "discardDocumentDraft", {{"id", id}}},
      {"a revision brought back", "documentRestore",
       {{"id", id}, {"revisionId", call("documentRevisions", {{"id", id}}).back()["id"]}}},
  };
  for (const Case& end : ends) {
    // A new draft for every case, since the previous case has just removed the last one.
    call("saveDocumentDraft", {{"id", id}, {"body", "не сохранено"}});
    call(end.op, end.args);
    EXPECT_TRUE(call("documentOpen", {{"id", id}})["draft"].is_null()) << end.what;
  }
  // One revision from the create, one from the save and one from the restore; discarding a draft
  // adds none.
  EXPECT_EQ(call("documentRevisions", {{"id", id}}).size(), 3u) << "only the save and the restore wrote";
  EXPECT_EQ(testing::rpcRefusal(*app, platform, "saveDocumentDraft", {{"id", "0000"}, {"body", "x"}}), "Документа нет.");
}

}  // namespace
}  // namespace velun
