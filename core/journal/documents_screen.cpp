/*
 * Turns stored documents, attachments and revisions into the JSON that the documents screen shows,
 * Russian labels included. An id beginning with "att:" means a bare file, any other id a document;
 * opening and printing branch on that first, because the two are looked up in different ways.
 * Document ids go through one lookup that throws UserError, so the code after it can rely on a
 * row. The functions take the repository as const and keep no state between calls. Absent parts
 * are given as null rather than as empty objects.
 */
#include "core/journal/documents_screen.hpp"

#include <array>

#include "core/common/errors.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/document_drafts.hpp"
#include "core/journal/document_history.hpp"
#include "core/journal/document_print.hpp"
#include "core/journal/documents.hpp"
#include "core/journal/event_line.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

// An unknown role is shown by its own code, so an entry never has a blank label for a role missing
// here.
std::string roleLabel(std::string_view role) {
  if (role == "main") return "главный";
  if (role == "search") return "поиск";
  if (role == "note") return "заметка";
  if (role == "article") return "статья";
  if (role == "report") return "отчёт";
  if (role == "scan") return "скан";
  if (role == "file") return "снимок";
  return std::string(role);
}

// "16 дек., 14:05"
std::string changedLabel(std::string_view stored) {
  // A time that is empty or can't be parsed gives an empty label, not an error.
  const auto at = parseIsoTime(stored);
  return at ? shortMonthDay(*at) + ", " + clockTime(*at) : "";
}

// "16 декабря 2026": the date a printed document carries.
std::string printDate(const Json& stored) {
  // The names are in the genitive because they follow a day number.
  static constexpr std::array<const char*, 12> kMonths = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                                          "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
  const std::string text = stored.is_string() ? stored.get<std::string>() : "";
  const auto at = parseIsoTime(text);
  if (!at) return "";
  // The cuts rely on the form YYYY-MM-DD. For "2025-03-05" the day "05" becomes 5, which drops the
  // zero, and month 3 takes index 2, giving "5 марта 2025".
  const std::string date = localDate(*at);
  return std::to_string(std::stoi(date.substr(8, 2))) + " " + kMonths.at(std::stoi(date.substr(5, 2)) - 1) + " " +
         date.substr(0, 4);
}

// The prefix is four characters long, and callers cut it off with substr(4); a change to it must
// be made in those places too.
bool isFileId(std::string_view id) { return id.starts_with("att:"); }

// Carries the whole data URL, which may be megabytes, so it belongs to one opened entry and not to
// the list.
Json attachmentView(const Row& file) {
  const std::string mime = textOf(file, "mime");
  return {{"id", file["id"]},
          {"mime", mime},
          {"title", textOf(file, "title")},
          {"dataUrl", textOf(file, "data")},
          {"isPdf", mime == "application/pdf"}};
}

// "{record line} · {DD.MM}" for each record read from the file.
Json recordsView(const Repository& repo, const std::string& attachment_id) {
  const Rows events = eventsByAttachment(repo, attachment_id);
  // Null instead of an empty list, so the heading below is given only when the file has records.
  if (events.empty()) return nullptr;
  const Rows types = loadTypes(repo, true);
  Json lines = Json::array();
  for (const Row& event : events) {
    // Points into `types`, which therefore has to stay alive and unchanged during the loop.
    const Json* type = nullptr;
    for (const Row& candidate : types) {
      if (candidate["id"] == event["type_id"]) type = &candidate;
    }
    // A record can't be worded without its type, so it is left out and the others are still
    // listed.
    if (!type) continue;
    const auto at = parseIsoTime(textOf(event, "at"));
    lines.push_back(eventLine(event, *type) + (at ? " · " + dayMonth(*at) : ""));
  }
  return {{"title", "В журнал записано:"}, {"lines", lines}};
}

// The lookup finds live documents only, so a deleted one gives the same message as an id that
// never existed.
Row documentOrThrow(const Repository& repo, std::string_view id) {
  auto document = getDocumentById(repo, id);
  if (!document) throw UserError("Документа нет.");
  return *document;
}

}  // namespace

Json documentsListView(const Repository& repo, bool show_test, TimePoint) {
  // In test mode test entries are listed whatever the switch says, and the line offering to show
  // or hide them is left null.
  const bool with_test = show_test || repo.testMode();
  Json test = nullptr;
  if (!repo.testMode()) {
    // Counts bare files too, because the list below includes them; otherwise the number would not
    // match what the link reveals.
    const long long hidden = countTestDocuments(repo, true);
    if (hidden > 0) {
      test = show_test ? Json{{"text", "Показаны и тестовые · "}, {"link", "скрыть"}}
                       : Json{{"text", "Скрыто тестовых: " + std::to_string(hidden) + " · "}, {"link", "показать"}};
    }
  }
  Json entries = Json::array();
  for (const DocumentEntry& entry :
       listDocuments(repo, DocumentListOptions{.withBareAttachments = true, .withTest = with_test})) {
    // The entry's texts are views into its own string, which ends with the loop; Json stores
    // copies, so the result may outlive the entries.
    entries.push_back({{"id", entry.id()},
                       {"title", entry.title()},
                       {"role", entry.role()},
                       {"roleLabel", roleLabel(entry.role())},
                       {"main", entry.role() == "main"},
                       {"test", entry.isTest()},
                       {"changed", changedLabel(entry.updatedAt())},
                       {"file", entry.role() == "file"}});
  }
  return {{"heading", "Документы"},     {"newNote", "+ Заметка"}, {"newArticle", "+ Статья"}, {"test", test},
          {"testLabel", "тест"},         {"entries", entries},     {"emptyPane", "Выбери документ слева."}};
}

// Both branches return the same set of keys, so the screen reads one shape; a key added to one
// must be added to the other.
Json documentOpenView(const Repository& repo, std::string_view id) {
  if (isFileId(id)) {
    // "att:42" is looked up as "42", while the returned id keeps its prefix and can be passed back
    // to open or print the same file.
    const std::string attachment_id(id.substr(4));
    const auto file = getAttachment(repo, attachment_id);
    if (!file) throw UserError("Файла нет.");
    const std::string title = trim(textOf(*file, "title"));
    return {{"id", std::string(id)},
            {"title", title.empty() ? "Снимок" : title},
            {"role", "file"},
            {"roleLabel", roleLabel("file")},
            {"main", false},
            {"file", true},
            {"body", ""},
            {"revAt", (*file)["updated_at"]},
            {"attachment", attachmentView(*file)},
            {"records", recordsView(repo, attachment_id)},
            {"noTranscript",
             "Расшифровки нет — снимок прислан до того, как появились сканы. Пришли его в чат ещё раз, если нужна."},
            {"canDelete", false},
            {"draft", nullptr},
            {"deleteConfirm", ""},
            {"deleteLabel", "Удалить документ"}};
  }
  const Row document = documentOrThrow(repo, id);
  const std::string role = textOf(document, "role");
  const std::string title = textOf(document, "title");
  const std::string attachment_id = textOf(document, "attachment_id");
  // A document whose file can't be found still opens, with null for both the attachment and its
  // records.
  const auto file = attachment_id.empty() ? std::nullopt : getAttachment(repo, attachment_id);
  const std::string body = textOf(document, "body");
  // The draft is compared with the very body returned here, so no offer appears when the two are
  // equal. The main document reports canDelete as false, in line with deleteDocument, which keeps
  // it.
  return {{"id", document["id"]},
          {"title", title},
          {"role", role},
          {"roleLabel", roleLabel(role)},
          {"main", role == "main"},
          {"file", false},
          {"body", body},
          {"revAt", document.value("rev_at", Json())},
          {"attachment", file ? attachmentView(*file) : Json()},
          {"records", file ? recordsView(repo, attachment_id) : Json()},
          {"noTranscript", nullptr},
          {"canDelete", role != "main"},
          {"draft", documentDraftOffer(repo, id, body, repo.now())},
          {"deleteConfirm", "Удалить «" + title + "»?"},
          {"deleteLabel", "Удалить документ"}};
}

Json documentRevisionsView(const Repository& repo, std::string_view id) {
  (void)documentOrThrow(repo, id);
  // An unknown document has already thrown above, so its id does not pass for a document without
  // revisions.
  const Rows revisions = documentRevisions(repo, id);
  Json list = Json::array();
  for (size_t i = 0; i < revisions.size(); ++i) {
    const Row& revision = revisions[i];
    // The rows come newest first, so size minus index counts from the oldest: of five revisions,
    // index 1 is "Ревизия 4". restoreRevision counts the same way in its reason text.
    list.push_back({{"id", revision["id"]},
                    {"label", i == 0 ? "Текущая" : "Ревизия " + std::to_string(revisions.size() - i)},
                    {"at", changedLabel(textOf(revision, "created_at"))},
                    {"author", textOf(revision, "author") == "ai" ? "ИИ" : "ты"},
                    {"reason", textOf(revision, "reason")},
                    {"current", i == 0}});
  }
  return list;
}

Json documentCompareView(const Repository& repo, std::string_view id, std::string_view revision_id) {
  (void)documentOrThrow(repo, id);
  const RevisionComparison comparison = compareRevision(repo, id, revision_id);
  Json lines = Json::array();
  for (const RevisionLine& line : comparison.lines) lines.push_back({{"sign", line.sign}, {"text", line.text}});
  const Rows revisions = documentRevisions(repo, id);
  // Restoring the newest revision would only repeat the current text, so it gets no restore label.
  const bool newest = !revisions.empty() && textOf(revisions.front(), "id") == revision_id;
  return {{"note", comparison.note.empty() ? Json() : Json(comparison.note)},
          {"lines", lines},
          {"restoreLabel", newest ? Json() : Json("Вернуть эту ревизию")}};
}

// For a document the caller's text is printed rather than the stored one, so edits not yet saved
// reach the paper. For a bare file `body` is ignored.
Json documentPrintView(const Repository& repo, std::string_view id, std::string_view body) {
  PrintedDocument printed;
  if (isFileId(id)) {
    const auto file = getAttachment(repo, id.substr(4));
    if (!file) throw UserError("Файла нет.");
    printed.title = trim(textOf(*file, "title")).empty() ? "Снимок" : trim(textOf(*file, "title"));
    printed.date = printDate((*file)["updated_at"]);
    printed.image = textOf(*file, "data");
  } else {
    const Row document = documentOrThrow(repo, id);
    printed.title = textOf(document, "title");
    printed.date = printDate(document.value("rev_at", Json()));
    printed.body = std::string(body);
    const std::string attachment_id = textOf(document, "attachment_id");
    // Text of spaces and line breaks alone counts as empty. Text and scan are not printed
    // together: any visible text leaves the picture out.
    if (trim(body).empty() && !attachment_id.empty()) {
      if (const auto file = getAttachment(repo, attachment_id)) printed.image = textOf(*file, "data");
    }
  }
  return {{"html", printDocument(printed)}, {"title", printed.title}};
}

}  // namespace velun
