#pragma once

#include <string>
#include <string_view>

#include "core/common/clock.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// Keeps the person's unsaved text of a document of the program in use; the stored text itself is no
/// draft, so typing back to it forgets the draft. Throws UserError when there is no such document.
void keepDocumentDraft(Repository& repo, std::string_view document_id, std::string_view body);

/// The offer to take up the kept text of a document: {body, label, resume, discard}, or null when none
/// is kept or it is the stored text.
[[nodiscard]] Json documentDraftOffer(const Repository& repo, std::string_view document_id, std::string_view stored_body,
                                      TimePoint now);

/// "Черновик от 14:05" for a draft of today, "Черновик от 3 янв., 22:40" for another day.
[[nodiscard]] std::string draftLabel(std::string_view saved_at, TimePoint now);

}  // namespace velun
