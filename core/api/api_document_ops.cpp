/*
 * Serves the program's documents over the API: listing, reading, replacing a whole text, replacing
 * one fragment, and storing a scan with or without its file. Reading and replacing first resolve
 * the document by id or role, while the fragment edit hands that choice to the journal code.
 * Writes are recorded under the author "ai", and the two edits put the calling client's name
 * before the given reason. Handlers report refusals as ApiError, and the table at the end binds
 * them to their routes.
 */
#include "core/api/api_operations.hpp"
#include "core/api/api_tools.hpp"
#include "core/api/api_values.hpp"
#include "core/assistant/tools/journal_tools.hpp"
#include "core/common/errors.hpp"
#include "core/common/text.hpp"
#include "core/journal/document_edit.hpp"
#include "core/journal/documents.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/chat_messages.hpp"

namespace velun {
namespace {

// An absent id or role is passed on as empty text, leaving the choice to selectDocument; no match
// is a 404, so callers can rely on having a row.
Row namedDocument(const Repository& repo, const Json& params) {
  auto document = selectDocument(repo, {.id = apiText(params, "id").value_or(""), .role = apiText(params, "role").value_or("")});
  if (!document) throw ApiError(404, "документа нет");
  return *document;
}

Json documentsOp(Repository& repo, const Json& params, std::string_view) {
  // In test mode the test documents are listed without being asked for, and then hidden_test is 0,
  // since nothing was held back.
  const bool with_test = apiFlag(params, "include_test") || repo.testMode();
  Json list = Json::array();
  for (const Row& row : listDocuments(repo, with_test)) {
    Json entry = {{"id", row["id"]}, {"role", row["role"]}, {"title", row["title"]}, {"updated_at", row["updated_at"]}};
    if (flagOf(row, "is_test")) entry["test"] = true;
    list.push_back(std::move(entry));
  }
  return {{"documents", list}, {"hidden_test", with_test ? 0 : countTestDocuments(repo, false)}};
}

Json documentOp(Repository& repo, const Json& params, std::string_view) {
  const Row document = namedDocument(repo, params);
  return {{"id", document["id"]},
          {"role", document["role"]},
          {"title", document["title"]},
          {"body", textOf(document, "body")},
          {"updated_at", document["updated_at"]}};
}

Json saveDocumentOp(Repository& repo, const Json& params, std::string_view client) {
  const Row document = namedDocument(repo, params);
  const std::string body = apiText(params, "body").value_or("");
  // Lengths are in characters, not bytes, as the refusal below quotes them to the caller: "сахар"
  // counts as 5 though it takes 10 bytes in UTF-8.
  const size_t before = utf8Length(textOf(document, "body"));
  const size_t after = utf8Length(body);
  // Has to come before the save, so a refused text leaves no revision. By the operation's
  // description, cutting to less than half needs shrink_ok: 4000 characters down to 1500 is
  // refused without it.
  if (apiUnconfirmedShrink(params, before, after)) {
    throw ApiError(409, "текст сокращается с " + std::to_string(before) + " до " + std::to_string(after) +
                            " символов — похоже на кусок или заглушку вместо документа. Правка части — edit_document; "
                            "если сокращение намеренное — повтори с shrink_ok=true");
  }
  // Saves by the id of the row found, so a call that gave only a role writes to the very document
  // that was measured, and the answer tells which one it was.
  const std::string id = textOf(document, "id");
  saveDocument(repo, id, body, {.author = "ai", .reason = std::string(client) + ": " + apiText(params, "reason").value_or("")});
  return {{"id", id}, {"saved", true}, {"chars", {{"before", before}, {"after", after}}}};
}

Json editDocumentOp(Repository& repo, const Json& params, std::string_view client) {
  const FragmentEditResult result = editDocumentFragment(
      repo, {.id = apiText(params, "id").value_or(""), .role = apiText(params, "role").value_or("")},
      {.oldText = apiText(params, "old").value_or(""), .newText = apiText(params, "new").value_or(""), .reason = ""},
      {.author = "ai", .reason = std::string(client) + ": " + apiText(params, "reason").value_or("")});
  // A failure whose status is not an HTTP error code still has to leave as one: 0 becomes 400,
  // while 404 stays 404.
  if (result.failed) throw ApiError(result.status >= 400 ? result.status : 400, result.content);
  return {{"id", result.id}, {"saved", true}, {"chars", {{"before", result.before}, {"after", result.after}}}};
}

Json saveScanOp(Repository& repo, const Json& params, std::string_view) {
  const std::string data = apiText(params, "data").value_or("");
  // file_path is refused only when no data came with it; beside data it is ignored.
  if (data.empty() && apiText(params, "file_path")) {
    // Reading the person's files for whoever holds the key would hand out more than the diary.
    throw ApiError(400, "file_path здесь не читается: у приложения нет доступа к файлам — передай data (data URL)");
  }
  const std::string title = apiText(params, "title").value_or("");
  // Refused before anything is stored: a file without its reading would stay behind.
  const std::string text = apiText(params, "text").value_or("");
  if (trim(text).empty()) throw ApiError(400, "Нет расшифровки (text).");
  // With no file the transcription is stored directly as a "scan" document and attachment_id is
  // null. A blank title becomes "Документ", and a long one is cut by utf8Prefix at 200.
  if (data.empty()) {
    const std::string shown = utf8Prefix(trim(title).empty() ? "Документ" : trim(title), 200);
    const std::string id = createDocument(repo, "scan", shown, text, {.author = "ai", .reason = "расшифровка снимка"});
    return {{"id", id}, {"attachment_id", nullptr}, {"message", "Сохранено в «Документы»: " + shown + "."}};
  }
  // For "data:image/png;base64,…" the semicolon is at 14, so 9 characters from position 5 give
  // "image/png". The prefix check also guarantees the semicolon is at 5 or later, so the
  // subtraction cannot wrap. Anything else counts as application/octet-stream.
  const size_t semicolon = data.find(';');
  const std::string mime = data.starts_with("data:") && semicolon != std::string::npos ? data.substr(5, semicolon - 5)
                                                                                       : "application/octet-stream";
  // Stored before saveScan runs, because the tool's context needs the attachment's id. Only the
  // exact type application/pdf is filed as "pdf"; all others, the octet-stream fallback included,
  // are "photo".
  const std::string attachment_id =
      addAttachment(repo, {{"mime", mime}, {"data", data}, {"title", title}, {"kind", mime == "application/pdf" ? "pdf" : "photo"}});
  ToolContext context = apiToolContext(repo, {});
  // saveScan receives the request's parameters unchanged, so the file reaches it through this
  // context entry.
  context.attachments.push_back({attachment_id, mime, title, data});
  const ToolResult result = saveScan(params, context);
  if (result.failed) throw ApiError(400, result.content);
  return {{"id", memberOf(memberOf(result.extra, "scan"), "id")}, {"attachment_id", attachment_id}, {"message", result.content}};
}

}  // namespace

// The handlers above do not read profile themselves; they work on the repository they are given.
// edit_document names old and reason after its parameters but not new, since a missing new is
// passed on as empty text.
std::vector<ApiOperation> documentApiOperations() {
  const ApiParam profile{"profile", "программа дневника: id, начало id или имя"};
  const ApiParam which{"id", "id документа (иначе по role)"};
  const ApiParam role{"role", "main (по умолчанию), note, article, search, scan"};
  return {
      {"documents", "GET", "/documents", false, "Документы программы.", {profile, {"include_test", "true — с тестовыми"}},
       {}, documentsOp},
      {"document", "GET", "/document", false, "Текст документа.", {profile, which, role}, {}, documentOp},
      {"save_document", "PUT", "/document", true,
       "Заменить текст документа новой ревизией; сокращение больше чем вдвое — только с shrink_ok.",
       {profile, which, role, {"body", "новый текст"}, {"reason", "зачем правка"}, {"shrink_ok", "true — сокращение намеренное"}},
       {"body", "reason"}, saveDocumentOp},
      {"edit_document", "POST", "/document/edit", true, "Заменить точный фрагмент документа.",
       {profile, which, role, {"old", "точный фрагмент"}, {"new", "чем заменить"}, {"reason", "зачем правка"}},
       {"old", "reason"}, editDocumentOp},
      {"save_scan", "POST", "/scans", true, "Сохранить распознанный скан с файлом (data URL).",
       {profile, {"title", "заголовок"}, {"text", "распознанный текст"}, {"data", "data URL снимка или PDF"}},
       {"title", "text"}, saveScanOp},
  };
}

}  // namespace velun
