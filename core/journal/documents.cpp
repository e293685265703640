#include "core/journal/documents.hpp"

#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/storage/column_reader.hpp"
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

namespace {

constexpr const char* kWithCurrent =
    "SELECT d.*, r.body, r.created_at AS rev_at, r.author AS rev_author FROM documents d "
    "LEFT JOIN document_revisions r ON r.id = d.current_rev ";

// The program's live files that no live document was read from.
constexpr const char* kBareFiles =
    "FROM attachments a WHERE a.profile_id = ? AND a.deleted = 0 AND NOT EXISTS "
    "(SELECT 1 FROM documents d WHERE d.attachment_id = a.id AND d.deleted = 0)";

}  // namespace

std::optional<Row> getDocument(const Repository& repo, std::string_view role) {
  return repo.db().selectOne(std::string(kWithCurrent) +
                                 "WHERE d.profile_id = ? AND d.role = ? AND d.deleted = 0 "
                                 "ORDER BY julianday(d.updated_at) DESC LIMIT 1",
                             {repo.profileId(), role});
}

std::optional<Row> getDocumentById(const Repository& repo, std::string_view id) {
  return repo.db().selectOne(std::string(kWithCurrent) + "WHERE d.id = ? AND d.profile_id = ? AND d.deleted = 0",
                             {id, repo.profileId()});
}

std::string saveDocument(Repository& repo, std::string_view document_id, std::string_view body,
                         const RevisionOptions& options) {
  checkStoredText("document_revisions", "body", body);
  const std::string rev_id = newId();
  const Stamp stamp = repo.sync();
  repo.db().transaction([&] {
    repo.db().execute(
        "INSERT INTO document_revisions (id, document_id, body, author, reason, message_id, created_at, device_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {rev_id, document_id, body, options.author, options.reason, options.message_id, stamp.updated_at,
         stamp.device_id});
    repo.db().execute("UPDATE documents SET current_rev = ?, updated_at = ?, device_id = ? WHERE id = ?",
                      {rev_id, stamp.updated_at, stamp.device_id, document_id});
  });
  return rev_id;
}

std::string renameDocument(Repository& repo, std::string_view id, std::string_view title) {
  std::string stored = trim(title);
  if (stored.empty()) stored = "Без названия";
  checkStoredText("documents", "title", stored);
  const Stamp stamp = repo.sync();
  repo.db().execute("UPDATE documents SET title = ?, updated_at = ?, device_id = ? WHERE id = ? AND profile_id = ?",
                    {stored, stamp.updated_at, stamp.device_id, id, repo.profileId()});
  return stored;
}

void deleteDocument(Repository& repo, std::string_view id) {
  const auto document = getDocumentById(repo, id);
  if (!document || (*document)["role"] == "main") return;
  repo.softDelete("documents", id);
}

Rows documentRevisions(const Repository& repo, std::string_view document_id) {
  return repo.db().select(
      "SELECT id, document_id, body, author, reason, message_id, created_at FROM document_revisions "
      "WHERE document_id = ? ORDER BY julianday(created_at) DESC, rowid DESC",
      {document_id});
}

Rows listDocuments(const Repository& repo, bool with_test) {
  return repo.db().select(
      std::string("SELECT id, kind, role, title, current_rev, attachment_id, is_test, updated_at, device_id, profile_id "
                  "FROM documents WHERE profile_id = ? AND deleted = 0") +
          (with_test ? "" : " AND is_test = 0") +
          " ORDER BY role = 'main' DESC, julianday(updated_at) DESC, rowid DESC",
      {repo.profileId()});
}

std::vector<DocumentEntry> listDocuments(const Repository& repo, const DocumentListOptions& options) {
  // Read column by column into the entries: a list of a few hundred files should cost what its titles do.
  std::vector<DocumentEntry> entries;
  repo.db().eachRow(
      std::string("SELECT id, role, title, updated_at, attachment_id, is_test FROM documents WHERE profile_id = ? AND "
                  "deleted = 0") +
          (options.withTest ? "" : " AND is_test = 0") +
          " ORDER BY role = 'main' DESC, julianday(updated_at) DESC, rowid DESC",
      {repo.profileId()}, [&](const ColumnReader& row) {
        entries.push_back({std::string(row.text(0)), std::string(row.text(1)), std::string(row.text(2)),
                           std::string(row.text(3)), std::string(row.text(4)), row.integer(5) != 0});
      });
  if (!options.withBareAttachments) return entries;
  repo.db().eachRow(
      std::string("SELECT a.id, a.title, a.updated_at, a.is_test ") + kBareFiles +
          (options.withTest ? "" : " AND a.is_test = 0") + " ORDER BY julianday(a.updated_at) DESC, a.rowid DESC",
      {repo.profileId()}, [&](const ColumnReader& file) {
        const std::string id(file.text(0));
        std::string title = trim(file.text(1));
        entries.push_back({"att:" + id, "file", title.empty() ? "Снимок" : std::move(title), std::string(file.text(2)),
                           id, file.integer(3) != 0});
      });
  return entries;
}

long long countTestDocuments(const Repository& repo, bool with_bare_attachments) {
  long long n = repo.db()
                    .scalar("SELECT count(*) FROM documents WHERE profile_id = ? AND deleted = 0 AND is_test = 1",
                            {repo.profileId()})
                    .get<long long>();
  if (with_bare_attachments) {
    n += repo.db().scalar(std::string("SELECT count(*) ") + kBareFiles + " AND a.is_test = 1", {repo.profileId()})
             .get<long long>();
  }
  return n;
}

std::optional<Row> getAttachment(const Repository& repo, std::string_view id) {
  return repo.db().selectOne(
      "SELECT id, mime, title, data, message_id, updated_at FROM attachments WHERE id = ? AND deleted = 0 AND "
      "profile_id = ?",
      {id, repo.profileId()});
}

}  // namespace velun
