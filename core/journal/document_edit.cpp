/*
 * Replaces one exact fragment of a stored document and saves the result with an author and a
 * reason. editDocumentFragment finds the document through selectDocument, checks that the fragment
 * occurs exactly once, and only then writes. Expected failures come back as a result with a status
 * and a message, not as an exception, and leave the document unchanged.
 */
#include "core/journal/document_edit.hpp"

#include "core/common/text.hpp"
#include "core/journal/documents.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

// Occurrences at every position, overlapping ones too: "единственный" must mean one.
size_t occurrences(std::string_view text, std::string_view fragment) {
  size_t n = 0;
  // Stepping by one byte, not by the fragment's length, is what finds overlaps: "aa" in "aaa"
  // counts as 2.
  for (size_t at = text.find(fragment); at != std::string_view::npos; at = text.find(fragment, at + 1)) ++n;
  return n;
}

FragmentEditResult refusal(int status, std::string text) {
  FragmentEditResult result;
  result.content = std::move(text);
  result.failed = true;
  result.status = status;
  return result;
}

}  // namespace

// An id takes priority over a role, first as an exact match and then as a prefix. An id that finds
// nothing ends the search there instead of falling back to the main document, so a mistyped id
// cannot redirect an edit.
std::optional<Row> selectDocument(const Repository& repo, const DocumentSelector& selector) {
  const std::string id = trim(selector.id);
  if (!id.empty()) {
    if (auto exact = getDocumentById(repo, id)) return exact;
    if (const auto found = repo.findByPrefix("documents", id)) return getDocumentById(repo, textOf(*found, "id"));
    return std::nullopt;
  }
  const std::string role = trim(selector.role);
  return getDocument(repo, role.empty() ? "main" : role);
}

FragmentEditResult editDocumentFragment(Repository& repo, const DocumentSelector& selector, const FragmentChange& change,
                                        const FragmentEditOptions& options) {
  const auto document = selectDocument(repo, selector);
  if (!document) return refusal(404, "Документа нет.");
  // Must come before counting, since an empty fragment would be found at each position of the
  // text.
  if (change.oldText.empty()) return refusal(400, "old пустой — нужен точный фрагмент текста.");
  const std::string body = textOf(*document, "body");
  const size_t found = occurrences(body, change.oldText);
  if (found == 0) return refusal(409, "Фрагмент old в тексте не найден — возьми его из документа дословно.");
  if (found > 1) {
    return refusal(409, "Фрагмент old встречается " + std::to_string(found) +
                            " раз — расширь его, чтобы он был единственным.");
  }
  std::string edited = body;
  // The count above was exactly one, so the first match is the only one and no other place can be
  // changed by mistake.
  edited.replace(edited.find(change.oldText), change.oldText.size(), change.newText);
  // The caller's reason outranks the one sent with the change, and a fixed text stands in when
  // both are empty.
  const std::string reason = !options.reason.empty()      ? options.reason
                             : !trim(change.reason).empty() ? trim(change.reason)
                                                            : "правка ИИ";
  FragmentEditResult result;
  result.id = textOf(*document, "id");
  saveDocument(repo, result.id, edited, {.author = options.author, .reason = reason, .message_id = options.messageId});
  // Lengths are counted in characters, not bytes; a Cyrillic letter takes two bytes in UTF-8, so
  // byte sizes would overstate the change.
  result.before = utf8Length(body);
  result.after = utf8Length(edited);
  result.content = "Документ «" + textOf(*document, "title") + "» поправлен (" + std::to_string(result.before) + " → " +
                   std::to_string(result.after) + " символов).";
  return result;
}

}  // namespace velun
