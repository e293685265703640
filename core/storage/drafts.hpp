#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

// What the person typed and has not sent or saved yet. Kept in this device's settings, never
// synchronised: a half-typed text belongs to the screen it was typed on.

/// A kept text and when it was last kept (stored form of the time).
struct Draft {
  std::string text;
  std::string savedAt;
};

/// At most this many drafts of one kind are kept; keeping one more lets the oldest go.
inline constexpr int kDraftsKept = 30;

/// The chat input of a program as last typed here, if any.
[[nodiscard]] std::optional<Draft> chatDraft(const Repository& repo, std::string_view program_id);

/// Keeps the chat input of a program, stamped now; a blank text forgets it. Held to the limit of a reply.
void saveChatDraft(Repository& repo, std::string_view program_id, std::string_view text);

/// The unsaved text of a document, if any.
[[nodiscard]] std::optional<Draft> documentDraft(const Repository& repo, std::string_view document_id);

/// Keeps the unsaved text of a document, stamped now, even an empty one (everything deleted is a change
/// too). Held to the limit of a document.
void saveDocumentDraft(Repository& repo, std::string_view document_id, std::string_view body);

/// Forgets the unsaved text of a document.
void dropDocumentDraft(Repository& repo, std::string_view document_id);

}  // namespace velun
