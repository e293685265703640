#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/storage/repository.hpp"

namespace velun {

/// One line of a comparison: '+' added or '−' removed.
struct RevisionLine {
  std::string sign;
  std::string text;
};

/// The selected revision against the one just before it; `note` instead for the oldest.
struct RevisionComparison {
  std::string note;
  std::vector<RevisionLine> lines;
};

/// Every non-blank line of the added and removed chunks between two texts, in order.
[[nodiscard]] std::vector<RevisionLine> lineChanges(std::string_view before, std::string_view after);

/// Compares a revision of the document with the one before it. Throws UserError when the revision is not the document's.
[[nodiscard]] RevisionComparison compareRevision(const Repository& repo, std::string_view document_id,
                                                 std::string_view revision_id);

/// Saves an older revision's body as the newest, by the person, "возврат к ревизии {n}" (n counted from
/// the oldest, 1): the history stays whole. Yields the new revision's id.
std::string restoreRevision(Repository& repo, std::string_view document_id, std::string_view revision_id);

}  // namespace velun
