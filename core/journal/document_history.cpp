/*
 * Compares and restores document revisions, working on the newest-first list that
 * documentRevisions returns. Both operations fetch that list, find the requested revision by id
 * and then rely on its index: the next element is the revision just before it, and the distance to
 * the end gives its number. A comparison runs a line diff over the two bodies. A restore rewrites
 * no old row but appends a copy of the old body through saveDocument.
 */
#include "core/journal/document_history.hpp"

#include <dtl/dtl.hpp>

#include "core/common/errors.hpp"
#include "core/common/text.hpp"
#include "core/journal/documents.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

// Drops one trailing '\r' per line, so CRLF and LF texts compare equal. The `<=` keeps the last
// piece even when it is empty: "a\n" gives "a" and "", and an empty text gives one empty line.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// Where a revision stands among the document's, newest first; throws when it is not there.
size_t positionOf(const Rows& revisions, std::string_view revision_id) {
  for (size_t i = 0; i < revisions.size(); ++i) {
    if (textOf(revisions[i], "id") == revision_id) return i;
  }
  throw UserError("у документа нет такой ревизии");
}

}  // namespace

std::vector<RevisionLine> lineChanges(std::string_view before, std::string_view after) {
  dtl::Diff<std::string> diff(linesOf(before), linesOf(after));
  diff.onHuge();
  diff.compose();
  std::vector<RevisionLine> changes;
  for (const auto& [line, info] : diff.getSes().getSequence()) {
    // Blank lines take part in the diff and are dropped only here, so a change of spacing alone
    // yields an empty list.
    if (info.type == dtl::SES_COMMON || trim(line).empty()) continue;
    changes.push_back({info.type == dtl::SES_ADD ? "+" : "−", line});
  }
  return changes;
}

RevisionComparison compareRevision(const Repository& repo, std::string_view document_id, std::string_view revision_id) {
  const Rows revisions = documentRevisions(repo, document_id);
  const size_t at = positionOf(revisions, revision_id);
  if (at + 1 >= revisions.size()) return {"Первая ревизия — сравнивать не с чем.", {}};
  return {"", lineChanges(textOf(revisions[at + 1], "body"), textOf(revisions[at], "body"))};
}

std::string restoreRevision(Repository& repo, std::string_view document_id, std::string_view revision_id) {
  const Rows revisions = documentRevisions(repo, document_id);
  const size_t at = positionOf(revisions, revision_id);
  // Of 5 revisions, index 0 is number 5 and index 4 is number 1.
  const size_t number = revisions.size() - at;
  return saveDocument(repo, document_id, textOf(revisions[at], "body"),
                      {.author = "user", .reason = "возврат к ревизии " + std::to_string(number)});
}

}  // namespace velun
