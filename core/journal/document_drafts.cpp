/*
 * Keeps unsaved document text as a draft and offers it back only while it differs from the stored
 * body.
 */
#include "core/journal/document_drafts.hpp"

#include "core/common/errors.hpp"
#include "core/common/time.hpp"
#include "core/journal/documents.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/drafts.hpp"

namespace velun {

void keepDocumentDraft(Repository& repo, std::string_view document_id, std::string_view body) {
  const auto document = getDocumentById(repo, document_id);
  if (!document) throw UserError("Документа нет.");
  // Text that is back to the stored body removes the draft instead of saving a copy of it.
  if (textOf(*document, "body") == body) return dropDocumentDraft(repo, document_id);
  saveDocumentDraft(repo, document_id, body);
}

Json documentDraftOffer(const Repository& repo, std::string_view document_id, std::string_view stored_body,
                        TimePoint now) {
  const auto draft = documentDraft(repo, document_id);
  // A null result means there is nothing to offer.
  if (!draft || draft->text == stored_body) return nullptr;
  return {{"body", draft->text},
          {"label", draftLabel(draft->savedAt, now)},
          {"resume", "продолжить"},
          {"discard", "отбросить"}};
}

// Gives "Черновик от 08:05" for today and "Черновик от 3 мар., 08:05" for another day of this
// year; other years add the year. An unreadable time leaves the bare word.
std::string draftLabel(std::string_view saved_at, TimePoint now) {
  const auto at = parseIsoTime(saved_at);
  if (!at) return "Черновик";
  if (localDate(*at) == localDate(now)) return "Черновик от " + clockTime(*at);
  const bool other_year = localDate(*at).substr(0, 4) != localDate(now).substr(0, 4);
  return "Черновик от " + shortMonthDay(*at, other_year) + ", " + clockTime(*at);
}

}  // namespace velun
