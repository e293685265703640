/*
 * Exercises stored documents from end to end: creating, editing by fragment, saving, restoring,
 * comparing, listing, rendering and printing. Each body change adds a revision, and the tests read
 * both the current body and the revision list, which runs newest first. Attachments appear in the
 * same list as documents until a scan claims them. Most tests go through a repository whose clock
 * moves only when a test moves it, so times and orders are repeatable.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/common/chat_markdown.hpp"
#include "core/common/text.hpp"
#include "core/journal/document_edit.hpp"
#include "core/journal/document_history.hpp"
#include "core/journal/document_print.hpp"
#include "core/journal/documents.hpp"
#include "core/journal/documents_screen.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/chat_messages.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

// GoogleTest builds a new object for each test, so documents, revisions and the test mode flag do
// not carry over from one test to the next.
class DocumentsTest : public ::testing::Test {
 protected:
  Repository& repo() { return *fx.repo; }
  // Creation itself writes the first revision, which is why a note nobody has edited is expected
  // to have exactly one.
  std::string note(const std::string& body, const std::string& title = "Заметка") {
    return createDocument(repo(), "note", title, body, {.author = "user", .reason = "новый документ"});
  }
  // The lookup result is dereferenced unchecked, so `id` must name a document that still exists.
  std::string bodyOf(const std::string& id) { return textOf(*getDocumentById(repo(), id), "body"); }

  testing::RepoFixture fx;
};

TEST_F(DocumentsTest, TheFragmentEditReplacesExactlyOneOccurrenceLiterally) {
  struct Case {
    std::string body, old_text, new_text;
    int status;
    std::string said;  // the refusal, or the body after the edit
  };
  // A fragment must occur exactly once: none gives 409, two or more give 409 with the count, and
  // an empty one gives 400. The row with "$& и $1" shows that the new text is inserted as it is,
  // with no replacement patterns expanded, and an empty new text deletes the fragment.
  const std::vector<Case> cases = {
      {"сахар утром 7", "вечером", "x", 409, "Фрагмент old в тексте не найден — возьми его из документа дословно."},
      {"сахар утром 7", "", "x", 400, "old пустой — нужен точный фрагмент текста."},
      {"утром 7, утром 8", "утром", "днём", 409, "Фрагмент old встречается 2 раз — расширь его, чтобы он был единственным."},
      // Overlapping occurrences count: "аа" twice in "ааа".
      {"ааа", "аа", "б", 409, "Фрагмент old встречается 2 раз — расширь его, чтобы он был единственным."},
      {"утром 7, утром 8", "утром 8", "вечером 8", 200, "утром 7, вечером 8"},
      {"цена: 10", "10", "$& и $1", 200, "цена: $& и $1"},
      {"лишнее слово", " слово", "", 200, "лишнее"},
  };
  for (const Case& c : cases) {
    const std::string id = note(c.body);
    // No author is passed here, and the revision below is expected to carry "ai", the default for
    // a fragment edit.
    const FragmentEditResult result =
        editDocumentFragment(repo(), {.id = id, .role = ""}, {.oldText = c.old_text, .newText = c.new_text, .reason = "уточнил"});
    EXPECT_EQ(result.status, c.status) << c.body;
    if (c.status == 200) {
      EXPECT_EQ(bodyOf(id), c.said);
      EXPECT_EQ(documentRevisions(repo(), id).size(), 2u);
      EXPECT_EQ(documentRevisions(repo(), id)[0]["author"], "ai");
      EXPECT_EQ(documentRevisions(repo(), id)[0]["reason"], "уточнил");
    } else {
      EXPECT_EQ(result.content, c.said);
      EXPECT_EQ(bodyOf(id), c.body) << "a refusal changes nothing";
      EXPECT_EQ(documentRevisions(repo(), id).size(), 1u);
    }
  }
  // Characters, not bytes; the main document when nothing is named; no document at all.
  const std::string main_body = bodyOf(textOf(*getDocument(repo(), "main"), "id"));
  // The empty reference selects the main document. The edit's own reason is empty too, so the
  // revision takes the one from the last argument.
  const FragmentEditResult main_edit =
      editDocumentFragment(repo(), {}, {.oldText = main_body, .newText = "Ёж", .reason = ""}, {.author = "ai", .reason = "чат: коротко"});
  // "Ёж" is 2 characters but 4 bytes in UTF-8, so a count of bytes would fail here on both sides
  // of the arrow.
  EXPECT_EQ(main_edit.content, "Документ «" + textOf(*getDocument(repo(), "main"), "title") + "» поправлен (" +
                                   std::to_string(utf8Length(main_body)) + " → 2 символов).");
  EXPECT_EQ(documentRevisions(repo(), main_edit.id)[0]["reason"], "чат: коротко");
  EXPECT_EQ(editDocumentFragment(repo(), {.id = "ffffffff", .role = ""}, {.oldText = "a", .newText = "", .reason = ""}).status,
            404);
}

TEST_F(DocumentsTest, BringingBackKeepsTheWholeHistory) {
  const std::string id = note("первая");
  for (const char* body : {"вторая", "третья", "четвёртая", "пятая"}) {
    // Gives each save a time of its own; revisions that share one instant have their own test
    // below.
    fx.clock.advance(std::chrono::minutes(1));
    saveDocument(repo(), id, body, {.author = "user", .reason = "правка вручную"});
  }
  Rows revisions = documentRevisions(repo(), id);
  ASSERT_EQ(revisions.size(), 5u);
  // Five revisions, newest first: index 4 is the first one and index 3 the second, with the body
  // "вторая".
  const std::string second = revisions[3]["id"];
  restoreRevision(repo(), id, second);
  revisions = documentRevisions(repo(), id);
  // Restoring adds a sixth revision with the old body instead of cutting back the later ones. The
  // number in its reason counts from the oldest, starting at 1.
  ASSERT_EQ(revisions.size(), 6u);
  EXPECT_EQ(revisions[0]["body"], "вторая");
  EXPECT_EQ(revisions[0]["reason"], "возврат к ревизии 2");
  EXPECT_EQ(revisions[0]["author"], "user");
  EXPECT_EQ(bodyOf(id), "вторая");

  const Json view = documentRevisionsView(repo(), id);
  EXPECT_EQ(view[0]["label"], "Текущая");
  EXPECT_EQ(view[5]["label"], "Ревизия 1");
  EXPECT_EQ(documentCompareView(repo(), id, view[5]["id"].get<std::string>())["note"], "Первая ревизия — сравнивать не с чем.");
  // A revision is compared with the one just before it, so the restored text is set against
  // "пятая", not against the revision it was copied from.
  const Json compared = documentCompareView(repo(), id, view[0]["id"].get<std::string>());
  EXPECT_EQ(compared["lines"], Json::parse(R"([{"sign": "−", "text": "пятая"}, {"sign": "+", "text": "вторая"}])"));
  // The current revision offers no restore, while the one before it does.
  EXPECT_TRUE(compared["restoreLabel"].is_null());
  EXPECT_EQ(documentCompareView(repo(), id, view[1]["id"].get<std::string>())["restoreLabel"], "Вернуть эту ревизию");
}

TEST_F(DocumentsTest, RevisionsOfOneMillisecondKeepTheirOrder) {
  const std::string id = note("1");
  // The clock stands still through all four writes, so their times are equal and the order has to
  // come from something other than the time.
  for (const char* body : {"2", "3", "4"}) saveDocument(repo(), id, body);
  const Rows revisions = documentRevisions(repo(), id);
  std::string order;
  for (const Row& revision : revisions) order += textOf(revision, "body");
  EXPECT_EQ(order, "4321");
}

TEST_F(DocumentsTest, LinesOfAComparison) {
  // The changed line counts twice, once removed and once added, and "есть овощи" makes three. The
  // blank line added before it is not counted.
  EXPECT_EQ(lineChanges("# План\n\nходить\nспать\n", "# План\n\nходить 30 мин\nспать\n\nесть овощи\n").size(), 3u);
  const auto changes = lineChanges("a\nb\nc", "a\nc\nd");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].sign + changes[0].text, "−b");
  EXPECT_EQ(changes[1].sign + changes[1].text, "+d");
  EXPECT_TRUE(lineChanges("a\n\nb", "a\nb").empty()) << "blank lines are not shown";
}

TEST_F(DocumentsTest, TheListWithFilesTestNotesAndTheMainDocument) {
  const std::string main_id = textOf(*getDocument(repo(), "main"), "id");
  // The empty title is deliberate: the list must fall back to "Снимок".
  const std::string photo = addAttachment(repo(), {{"mime", "image/png"}, {"data", "data:image/png;base64,AAAA"}, {"title", ""}});
  Json list = documentsListView(repo(), false, repo().now());
  ASSERT_EQ(list["entries"].size(), 2u);
  EXPECT_EQ(list["entries"][0]["id"], main_id);
  EXPECT_EQ(list["entries"][0]["roleLabel"], "главный");
  // The "att:" prefix marks the entry as a file, and documentOpenView takes the same prefixed id
  // below.
  EXPECT_EQ(list["entries"][1]["id"], "att:" + photo);
  EXPECT_EQ(list["entries"][1]["title"], "Снимок");
  EXPECT_EQ(list["entries"][1]["roleLabel"], "снимок");
  const Json file = documentOpenView(repo(), "att:" + photo);
  EXPECT_EQ(file["noTranscript"],
            "Расшифровки нет — снимок прислан до того, как появились сканы. Пришли его в чат ещё раз, если нужна.");
  EXPECT_EQ(file["attachment"]["dataUrl"], "data:image/png;base64,AAAA");

  // Once a scan is read from it, the photo is that scan.
  createDocument(repo(), "scan", "Анализ крови", "Глюкоза 6,1", {.attachment_id = photo, .author = "ai", .reason = "расшифровка снимка"});
  list = documentsListView(repo(), false, repo().now());
  // Still two entries: the scan stands in for its photo, through the attachment_id it was created
  // with, and is not listed beside it.
  ASSERT_EQ(list["entries"].size(), 2u);
  EXPECT_EQ(list["entries"][1]["title"], "Анализ крови");
  EXPECT_EQ(list["entries"][1]["roleLabel"], "скан");

  // A note made in test mode hides outside it and is counted; the main document never is a test one.
  repo().setTestMode(true);
  const std::string test_note = note("проба", "Проба");
  // The mode goes off before listing, because the count of hidden notes is what the view outside
  // test mode shows.
  repo().setTestMode(false);
  list = documentsListView(repo(), false, repo().now());
  EXPECT_EQ(list["entries"].size(), 2u);
  EXPECT_EQ(list["test"], (Json{{"text", "Скрыто тестовых: 1 · "}, {"link", "показать"}}));
  list = documentsListView(repo(), true, repo().now());
  // The main document, the scan and the test note.
  EXPECT_EQ(list["entries"].size(), 3u);
  EXPECT_EQ(list["test"]["link"], "скрыть");
  EXPECT_EQ(flagOf(*getDocumentById(repo(), main_id), "is_test"), false);

  // Renaming to spaces names it "Без названия"; the main document stays when deleted.
  EXPECT_EQ(renameDocument(repo(), test_note, "   "), "Без названия");
  // A request to delete the main document is ignored without an error, so the test has to look it
  // up afterwards.
  deleteDocument(repo(), main_id);
  deleteDocument(repo(), test_note);
  EXPECT_TRUE(getDocumentById(repo(), main_id));
  EXPECT_FALSE(getDocumentById(repo(), test_note));
  EXPECT_FALSE(documentOpenView(repo(), main_id)["canDelete"]);
}

TEST_F(DocumentsTest, TheListRunsNewestInstantFirstWhateverTheOffset) {
  // Sets the time directly in the row, since saving would stamp the clock's time. The table name
  // is joined into the text because SQL parameters can stand only for values.
  const auto at = [&](const char* table, const std::string& id, const char* stamp) {
    repo().db().execute(std::string("UPDATE ") + table + " SET updated_at = ? WHERE id = ?", {stamp, id});
  };
  const auto photo = [&](const char* title) {
    return addAttachment(repo(), {{"mime", "image/png"}, {"data", "data:image/png;base64,AAAA"}, {"title", title}});
  };
  const std::string a = note("а", "A"), b = note("б", "B"), c = note("в", "C"), d = note("г", "D");
  // Stamps a month ahead of the fixture's clock: a stamp older than the row's own does not take.
  at("documents", a, "2025-04-01T10:00:00.000+03:00");  // 07:00 UTC: after B although its text sorts higher
  at("documents", b, "2025-04-01T08:30:00.000+00:00");
  // 09:00 UTC and 12:00 at +03:00 are the same instant, so D precedes C only because it was
  // created later.
  at("documents", c, "2025-04-01T09:00:00.000+00:00");  // C and D at one instant: the later written first
  at("documents", d, "2025-04-01T12:00:00.000+03:00");
  const std::string p1 = photo("P1"), p2 = photo("  "), claimed = photo("P3");
  // The file written first is the newer one, though its text sorts lower.
  at("attachments", p1, "2025-04-02T10:00:00.000+00:00");
  // 12:00 at +03:00 is 09:00 UTC, an hour before P1.
  at("attachments", p2, "2025-04-02T12:00:00.000+03:00");
  // A scan made in test mode is hidden, yet the photo it was read from is not a bare file any more.
  repo().setTestMode(true);
  createDocument(repo(), "scan", "Скан", "текст", {.attachment_id = claimed, .author = "ai", .reason = "расшифровка"});
  repo().setTestMode(false);

  const Json list = documentsListView(repo(), false, repo().now());
  std::vector<std::string> titles;
  for (const Json& entry : list["entries"]) titles.push_back(entry["title"]);
  // The main document leads although its time is the oldest, then come the other documents, then
  // the files, even though the files carry later times. P3 is absent because a scan claims it, and
  // the blank title shows as "Снимок".
  EXPECT_EQ(titles, (std::vector<std::string>{"Анамнез для врача", "D", "C", "B", "A", "P1", "Снимок"}));
}

TEST_F(DocumentsTest, DocumentMarkdownIsSafeAndKeepsTablesAndTasks) {
  const std::string html = documentHtml(
      "# Анамнез\n\n<script>alert(1)</script>\n\n<img src=x onerror=alert(1)>\n\n[ссылка](javascript:alert(1))\n\n"
      "| Параметр | Значение |\n|---|---:|\n| Вес | 92 |\n\n- [x] сдать кровь\n- [ ] к врачу\n\n~~старое~~\n");
  // The raw tags must be gone, and the escaped script must still be readable as text, so dropping
  // the input altogether would not pass.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("href=\"javascript"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(html.find("<h1>Анамнез</h1>"), std::string::npos);
  // The alignment comes from the "---:" column in the table's second row.
  EXPECT_NE(html.find("<th style=\"text-align:right\">Значение</th>"), std::string::npos);
  EXPECT_NE(html.find("<td>Вес</td>"), std::string::npos);
  EXPECT_NE(html.find("<li class=\"task\"><input type=\"checkbox\" disabled checked> сдать кровь</li>"), std::string::npos);
  EXPECT_NE(html.find("<del>старое</del>"), std::string::npos);
}

TEST(DocumentPrint, TheA4Page) {
  const std::string page = printDocument({.title = "Анамнез для врача <2>",
                                          .date = "16 декабря 2026",
                                          .body = "## Сейчас\n\n| Рост | 180 |\n|---|---|\n| Вес | 92 |\n\n> без сахара\n",
                                          .image = ""});
  // The whole page is compared with a stored copy, so any change to the markup or styles means
  // updating that file as well.
  std::ifstream file(std::string(VELUN_TESTS_DIR) + "/core/journal/golden/document_print.html");
  std::stringstream expected;
  expected << file.rdbuf();
  EXPECT_EQ(page, expected.str());
  // Leaves the page just produced on disk, to be compared with the stored one or to replace it
  // after an intended change.
  if (page != expected.str()) std::ofstream("/tmp/document_print.html") << page;
  // A scan's image only as data, never an address to fetch.
  EXPECT_EQ(printDocument({.title = "t", .date = "", .body = "", .image = "https://example.com/x.png"}).find("<img"),
            std::string::npos);
}

}  // namespace
}  // namespace velun
