/*
 * Keeps unsent chat input and unsaved document text as JSON values in the settings table, one row
 * per owner, keyed by a prefix for the kind plus the owner's id. The public functions choose the
 * prefix and check the text's length, then hand over to the shared helpers that read, write or
 * delete the row. Writing a draft also prunes the older ones of its kind, so a draft can vanish
 * without its owner being touched.
 */
#include "core/storage/drafts.hpp"

#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

// Pruning finds the drafts of one kind by these leading characters, so neither prefix may begin
// with the other.
constexpr std::string_view kChatPrefix = "draft:chat:";
constexpr std::string_view kDocumentPrefix = "draft:doc:";

std::string draftKey(std::string_view prefix, std::string_view owner) { return std::string(prefix) + std::string(owner); }

std::optional<Draft> readDraft(const Repository& repo, const std::string& key) {
  const std::string stored = repo.getSetting(key);
  // An empty document draft still gets past this check, because what is stored is the JSON object
  // around the text.
  if (stored.empty()) return std::nullopt;
  const Json parsed = parseJson(stored);
  if (!parsed.is_object() || !parsed.contains("text") || !parsed["text"].is_string()) return std::nullopt;
  // A missing or malformed time costs only the time: the text is still returned, with savedAt
  // empty.
  const Json at = parsed.value("at", Json());
  return Draft{parsed["text"].get<std::string>(), at.is_string() ? at.get<std::string>() : ""};
}

// One write: the draft and, past the bound, the oldest of its kind (never the one just kept).
void keepDraft(Repository& repo, std::string_view prefix, const std::string& key, std::string_view text) {
  const std::string value = dumpJson(Json{{"text", std::string(text)}, {"at", repo.nowIso()}});
  repo.db().transaction([&] {
    repo.setSetting(key, value);
    // The kept key is left out of the ranking, hence kDraftsKept - 1: with 31 chat drafts, 30 are
    // ranked newest first, OFFSET 29 skips 29 and the last one is deleted. Values that are not
    // valid JSON rank as NULL, which SQLite sorts last in descending order, so they go first.
    // LIMIT -1 means no limit; SQLite takes OFFSET only after a LIMIT.
    repo.db().execute(
        "DELETE FROM settings WHERE key IN (SELECT key FROM settings WHERE substr(key, 1, ?) = ? AND key <> ? "
        "ORDER BY CASE WHEN json_valid(value) THEN julianday(json_extract(value, '$.at')) END DESC, key DESC "
        "LIMIT -1 OFFSET ?)",
        {static_cast<int>(prefix.size()), prefix, key, kDraftsKept - 1});
  });
}

void forget(Repository& repo, const std::string& key) {
  repo.db().execute("DELETE FROM settings WHERE key = ?", {key});
}

}  // namespace

std::optional<Draft> chatDraft(const Repository& repo, std::string_view program_id) {
  return readDraft(repo, draftKey(kChatPrefix, program_id));
}

void saveChatDraft(Repository& repo, std::string_view program_id, std::string_view text) {
  const std::string key = draftKey(kChatPrefix, program_id);
  if (trim(text).empty()) return forget(repo, key);
  // A draft is a reply not sent yet: no longer than a reply may be.
  checkStoredText("messages", "text", std::string(text));
  keepDraft(repo, kChatPrefix, key, text);
}

std::optional<Draft> documentDraft(const Repository& repo, std::string_view document_id) {
  return readDraft(repo, draftKey(kDocumentPrefix, document_id));
}

void saveDocumentDraft(Repository& repo, std::string_view document_id, std::string_view body) {
  checkStoredText("document_revisions", "body", std::string(body));
  keepDraft(repo, kDocumentPrefix, draftKey(kDocumentPrefix, document_id), body);
}

void dropDocumentDraft(Repository& repo, std::string_view document_id) {
  forget(repo, draftKey(kDocumentPrefix, document_id));
}

}  // namespace velun
