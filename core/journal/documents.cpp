#include "core/journal/documents.hpp"

#include "core/common/ids.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {

std::string createDocument(Repository& repo, std::string_view role, std::string_view title, std::string_view body,
                           const DocumentOptions& options) {
  checkStoredText("documents", "title", title);
  checkStoredText("document_revisions", "body", body);
  const std::string id = newId();
  const std::string rev_id = newId();
  Stamp stamp = repo.sync();
  repo.db().transaction([&] {
    repo.db().execute(
        "INSERT INTO documents (id, kind, title, current_rev, updated_at, device_id, profile_id, role, skeleton, "
        "attachment_id) VALUES (?, ?, ?, NULL, ?, ?, ?, ?, ?, ?)",
        {id, role, title, stamp.updated_at, stamp.device_id, repo.profileId(), role,
         role == "scan" ? std::string_view() : body, options.attachment_id});
    if (role != "main") repo.markTest("documents", id);
    repo.db().execute(
        "INSERT INTO document_revisions (id, document_id, body, author, reason, message_id, created_at, device_id) "
        "VALUES (?, ?, ?, ?, ?, NULL, ?, ?)",
        {rev_id, id, body, options.author, options.reason, stamp.updated_at, stamp.device_id});
    repo.db().execute("UPDATE documents SET current_rev = ?, updated_at = ?, device_id = ? WHERE id = ?",
                      {rev_id, stamp.updated_at, stamp.device_id, id});
  });
  return id;
}

std::optional<Row> getDocument(const Repository& repo, std::string_view role) {
  return repo.db().selectOne(
      "SELECT d.*, r.body, r.created_at AS rev_at, r.author AS rev_author FROM documents d "
      "LEFT JOIN document_revisions r ON r.id = d.current_rev "
      "WHERE d.profile_id = ? AND d.role = ? AND d.deleted = 0 ORDER BY julianday(d.updated_at) DESC LIMIT 1",
      {repo.profileId(), role});
}

Rows listDocuments(const Repository& repo, bool with_test) {
  return repo.db().select(
      std::string("SELECT * FROM documents WHERE profile_id = ? AND deleted = 0") + (with_test ? "" : " AND is_test = 0") +
          " ORDER BY role = 'main' DESC, julianday(updated_at) DESC, rowid DESC",
      {repo.profileId()});
}

}  // namespace velun
