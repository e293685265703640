/*
 * Keeps documents and their revisions in SQL and lists them together with attached files. A
 * document row holds the metadata and points through current_rev at its live body in
 * document_revisions; a save appends a revision and moves that pointer in one transaction, so
 * earlier bodies remain as history. Lookups and lists of documents and files keep to the
 * repository's profile and to rows not deleted, while documentRevisions goes by the document id
 * alone. The list for display is assembled in memory from a single statement, with files already
 * claimed by a document removed.
 */
#include "core/journal/documents.hpp"

#include <algorithm>
#include <optional>

#include "core/common/ids.hpp"
#include "core/common/time.hpp"
#include "core/common/text.hpp"
#include "core/storage/column_reader.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {

std::string createDocument(Repository& repo, std::string_view role, std::string_view title, std::string_view body,
                           const DocumentOptions& options) {
  // Both texts are checked before the transaction opens, so a refused one leaves nothing written.
  checkStoredText("documents", "title", title);
  checkStoredText("document_revisions", "body", body);
  const std::string id = newId();
  const std::string rev_id = newId();
  Stamp stamp = repo.sync();
  // The two rows refer to each other, so it takes three steps: the document with a NULL
  // current_rev, its revision, then the pointer. The transaction keeps a failure halfway from
  // leaving a document without a body.
  repo.db().transaction([&] {
    // `role` fills both kind and role. The starting body is also kept as the skeleton, except for
    // a scan, whose skeleton is stored empty.
    repo.db().execute(
        "INSERT INTO documents (id, kind, title, current_rev, updated_at, device_id, profile_id, role, skeleton, "
        "attachment_id) VALUES (?, ?, ?, NULL, ?, ?, ?, ?, ?, ?)",
        {id, role, title, stamp.updated_at, stamp.device_id, repo.profileId(), role,
         role == "scan" ? std::string_view() : body, options.attachment_id});
    // Done inside the transaction, so the row and its mark are committed together. The main
    // document is never passed on for marking here.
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

// The LEFT JOIN keeps a document whose current_rev is NULL: it comes back with a NULL body instead
// of disappearing. The trailing space matters, since callers append their WHERE directly.
constexpr const char* kWithCurrent =
    "SELECT d.*, r.body, r.created_at AS rev_at, r.author AS rev_author FROM documents d "
    "LEFT JOIN document_revisions r ON r.id = d.current_rev ";

// The program's live files that no live document was read from.
constexpr const char* kBareFiles =
    "FROM attachments a WHERE a.profile_id = ? AND a.deleted = 0 AND NOT EXISTS "
    "(SELECT 1 FROM documents d WHERE d.attachment_id = a.id AND d.deleted = 0)";

}  // namespace

// If several live documents share the role, the most recently updated one wins. julianday compares
// instants rather than text: 10:00+03:00 is earlier than 08:00+00:00 of the same day, though it
// sorts later as a string.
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

// One stamp goes on both rows, so after a save the document's updated_at equals its current
// revision's created_at. The document id is not looked up first; callers pass one they already
// know.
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

// The fallback is applied before the length check, so the text that is checked is exactly the text
// stored and returned. No revision is added, but updated_at moves, which lifts the document in the
// lists.
std::string renameDocument(Repository& repo, std::string_view id, std::string_view title) {
  std::string stored = trim(title);
  if (stored.empty()) stored = "Без названия";
  checkStoredText("documents", "title", stored);
  const Stamp stamp = repo.sync();
  repo.db().execute("UPDATE documents SET title = ?, updated_at = ?, device_id = ? WHERE id = ? AND profile_id = ?",
                    {stored, stamp.updated_at, stamp.device_id, id, repo.profileId()});
  return stored;
}

// An unknown id, another profile's document and one already deleted all come back as nothing from
// getDocumentById, so those calls end quietly, as does one for the main document.
void deleteDocument(Repository& repo, std::string_view id) {
  const auto document = getDocumentById(repo, id);
  if (!document || (*document)["role"] == "main") return;
  repo.softDelete("documents", id);
}

// Callers depend on this order: compareRevision takes the following element as the predecessor,
// and revision numbers are counted from the end. The body of every revision is loaded.
Rows documentRevisions(const Repository& repo, std::string_view document_id) {
  return repo.db().select(
      "SELECT id, document_id, body, author, reason, message_id, created_at FROM document_revisions "
      "WHERE document_id = ? ORDER BY julianday(created_at) DESC, rowid DESC",
      {document_id});
}

// `role = 'main'` evaluates to 1 or 0 in SQLite, so sorting it descending puts the main document
// first whatever its time.
Rows listDocuments(const Repository& repo, bool with_test) {
  return repo.db().select(
      std::string("SELECT id, kind, role, title, current_rev, attachment_id, is_test, updated_at, device_id, profile_id "
                  "FROM documents WHERE profile_id = ? AND deleted = 0") +
          (with_test ? "" : " AND is_test = 0") +
          " ORDER BY role = 'main' DESC, julianday(updated_at) DESC, rowid DESC",
      {repo.profileId()});
}

namespace {

// A file no document was read from is listed under its own id behind this prefix.
constexpr std::string_view kFilePrefix = "att:";

// Where an entry goes among its kind (documents, then files): the main document first, then newest first
// by instant (stored times carry their own offsets, so their text does not sort as time), unreadable times
// last as SQLite puts a NULL julianday, and rowid keeping equal times in write order.
struct ListPlace {
  bool main = false;
  bool dated = false;
  TimePoint at{};
  long long rowid = 0;
  // Index of the entry in the list's `read` vector, so sorting moves these small records and not
  // the entries with their strings.
  size_t index = 0;

  // "Less" means nearer the top of the list, hence the reversed comparisons of time and rowid. Two
  // undated places skip the time and are ordered by rowid alone.
  bool operator<(const ListPlace& other) const {
    if (main != other.main) return main;
    if (dated != other.dated) return dated;
    if (dated && at != other.at) return at > other.at;
    return rowid > other.rowid;
  }
};

}  // namespace

// Packs the parts end to end and notes where each one ends. Prefix "att:", id "7", role "file",
// title "X" and time "T" give "att:7fileXT" with ends 5, 9, 10, 11, so part(1) is the bytes from 5
// up to 9. Reserving the exact total first keeps the appends from reallocating.
DocumentEntry::DocumentEntry(std::string_view id_prefix, std::string_view id, std::string_view role,
                             std::string_view title, std::string_view updated_at, bool is_test)
    : test_(is_test) {
  text_.reserve(id_prefix.size() + id.size() + role.size() + title.size() + updated_at.size());
  text_.append(id_prefix).append(id);
  ends_[0] = text_.size();
  for (size_t n = 1; const std::string_view part : {role, title, updated_at}) {
    text_.append(part);
    ends_[n++] = text_.size();
  }
}

// A single pass fills `read` with entries and two lists of places that index into it. Claimed
// files are then dropped, each list is sorted on its own, and the entries are moved out, documents
// first.
std::vector<DocumentEntry> listDocuments(const Repository& repo, const DocumentListOptions& options) {
  // One statement read column by column, joined and sorted here rather than in SQL: a list of a few
  // hundred files should cost what its titles do. Test documents are read too, since a test scan still
  // claims its file.
  std::string sql =
      "SELECT 0, id, role, title, updated_at, attachment_id, is_test, rowid FROM documents WHERE profile_id = ?1 AND "
      "deleted = 0";
  // The halves of the union line up by position: the leading 0 or 1 tells documents from files,
  // and NULL fills the attachment_id a file does not have. `?1` in both lets one bound profile
  // serve the whole statement.
  if (options.withBareAttachments) {
    // Without test files the mark is known and need not be read back.
    sql += options.withTest ? " UNION ALL SELECT 1, id, 'file', title, updated_at, NULL, is_test, rowid FROM attachments "
                              "WHERE profile_id = ?1 AND deleted = 0"
                            : " UNION ALL SELECT 1, id, 'file', title, updated_at, NULL, 0, rowid FROM attachments "
                              "WHERE profile_id = ?1 AND deleted = 0 AND is_test = 0";
  }
  std::vector<DocumentEntry> read;
  std::vector<ListPlace> document_places, file_places;
  std::vector<std::string> claimed;
  repo.db().eachRow(sql, {repo.profileId()}, [&](const ColumnReader& row) {
    const bool test = row.integer(6) != 0;
    const bool file = row.integer(0) != 0;
    const std::string_view role = row.text(2), updated_at = row.text(4);
    if (!file) {
      if (!row.text(5).empty()) claimed.emplace_back(row.text(5));
      if (test && !options.withTest) return;
    }
    // A time that cannot be parsed leaves `dated` false and a filler instant that the ordering
    // never looks at. The place is pushed before its entry, so read.size() is the index that entry
    // is about to get.
    const auto at = parseIsoTime(updated_at);
    (file ? file_places : document_places)
        .push_back({!file && role == "main", at.has_value(), at.value_or(TimePoint{}), row.integer(7), read.size()});
    // Only a file's title is trimmed and given a fallback; a document's goes out as stored.
    if (file) {
      const std::string_view title = trimView(row.text(3));
      read.emplace_back(kFilePrefix, row.text(1), role, title.empty() ? "Снимок" : title, updated_at, test);
    } else {
      read.emplace_back("", row.text(1), role, row.text(3), updated_at, test);
    }
  });
  // Sorting allows a binary search per file, and repeated ids do no harm to it. Ids in `read`
  // carry the "att:" prefix while claimed ones do not, so it is cut off before comparing. Entries
  // of dropped files stay in `read` and are simply not moved out.
  if (!claimed.empty()) {
    std::sort(claimed.begin(), claimed.end());
    std::erase_if(file_places, [&](const ListPlace& place) {
      return std::binary_search(claimed.begin(), claimed.end(), read[place.index].id().substr(kFilePrefix.size()));
    });
  }
  std::sort(document_places.begin(), document_places.end());
  // Files come in write order, which is nearly always their time order: turned round, they seldom need sorting.
  std::reverse(file_places.begin(), file_places.end());
  // Rowids 1, 2, 3 with rising times are 3, 2, 1 after the reversal, already in order, so one
  // linear check replaces the sort. Any file out of place still brings the full sort.
  if (!std::is_sorted(file_places.begin(), file_places.end())) std::sort(file_places.begin(), file_places.end());
  std::vector<DocumentEntry> entries;
  entries.reserve(document_places.size() + file_places.size());
  // Each place has its own index, so no entry is moved from twice.
  for (const auto* places : {&document_places, &file_places}) {
    for (const ListPlace& place : *places) entries.push_back(std::move(read[place.index]));
  }
  return entries;
}

// A file held by a live test document is counted once, through the document, because kBareFiles
// leaves it out. The totals therefore match the entries marked as test in the list.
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

// Reads the data column, which the lists leave out, so it suits opening one file and not walking
// through many.
std::optional<Row> getAttachment(const Repository& repo, std::string_view id) {
  return repo.db().selectOne(
      "SELECT id, mime, title, data, message_id, updated_at FROM attachments WHERE id = ? AND deleted = 0 AND "
      "profile_id = ?",
      {id, repo.profileId()});
}

}  // namespace velun
