#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/repository.hpp"

namespace velun {

struct DocumentOptions {
  Json attachment_id = nullptr;
  std::string author = "user";
  std::string reason = "заготовка из шаблона";
};

/// Creates a document of the program in use with its body as the first revision; yields its id.
std::string createDocument(Repository& repo, std::string_view role, std::string_view title, std::string_view body,
                           const DocumentOptions& options = {});

/// The live document of that role with its current `body`, `rev_at` and `rev_author`, or nothing.
[[nodiscard]] std::optional<Row> getDocument(const Repository& repo, std::string_view role);

/// The live document of the program with that id, with its current `body`, `rev_at` and `rev_author`.
[[nodiscard]] std::optional<Row> getDocumentById(const Repository& repo, std::string_view id);

struct RevisionOptions {
  std::string author = "user";
  std::string reason;
  Json message_id = nullptr;
};

/// Appends a revision stamped now and makes it current; yields the revision's id.
std::string saveDocument(Repository& repo, std::string_view document_id, std::string_view body,
                         const RevisionOptions& options = {});

/// Stores the title trimmed; a blank one becomes "Без названия". Yields the stored title.
std::string renameDocument(Repository& repo, std::string_view id, std::string_view title);

/// Soft delete; the main document stays.
void deleteDocument(Repository& repo, std::string_view id);

/// Every revision of the document, newest first (of one millisecond, the later written first).
[[nodiscard]] Rows documentRevisions(const Repository& repo, std::string_view document_id);

/// Live documents of the program without their bodies: the main one first, then the most recently
/// changed. Test documents only on request.
[[nodiscard]] Rows listDocuments(const Repository& repo, bool with_test = false);

struct DocumentListOptions {
  bool withBareAttachments = false;
  bool withTest = false;
};

/// One entry of the documents list: a document, or a file no document was read from (id "att:…",
/// role "file", title "Снимок" when it has none). Its texts share one string, so a list of hundreds of
/// files costs one allocation per entry.
class DocumentEntry {
 public:
  /// The id is `id_prefix` followed by `id`.
  DocumentEntry(std::string_view id_prefix, std::string_view id, std::string_view role, std::string_view title,
                std::string_view updated_at, bool is_test);

  [[nodiscard]] std::string_view id() const { return part(0); }
  [[nodiscard]] std::string_view role() const { return part(1); }
  [[nodiscard]] std::string_view title() const { return part(2); }
  [[nodiscard]] std::string_view updatedAt() const { return part(3); }
  [[nodiscard]] bool isTest() const { return test_; }

 private:
  [[nodiscard]] std::string_view part(size_t n) const {
    const size_t from = n == 0 ? 0 : ends_[n - 1];
    return std::string_view(text_).substr(from, ends_[n] - from);
  }

  std::string text_;
  std::array<size_t, 4> ends_{};
  bool test_ = false;
};

/// The documents as listDocuments gives them, then (on request) the program's live files no live
/// document refers to, newest first. A file's data is never read here: a photo is megabytes.
[[nodiscard]] std::vector<DocumentEntry> listDocuments(const Repository& repo, const DocumentListOptions& options);

/// How many test entries that list has with test ones included.
[[nodiscard]] long long countTestDocuments(const Repository& repo, bool with_bare_attachments);

/// A live file of the program: {id, mime, title, data (a data URL), message_id, updated_at}.
[[nodiscard]] std::optional<Row> getAttachment(const Repository& repo, std::string_view id);

}  // namespace velun
