#pragma once

#include <optional>
#include <string>
#include <string_view>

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

/// Live documents of the program without their bodies: the main one first, then the most recently
/// changed. Test documents only on request.
[[nodiscard]] Rows listDocuments(const Repository& repo, bool with_test = false);

}  // namespace velun
