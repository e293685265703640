#pragma once

#include <string>

#include "core/storage/repository.hpp"

namespace velun {

/// Which document: by id (or an id's unique beginning), else by role; nothing named = the main one.
struct DocumentSelector {
  std::string id;
  std::string role;
};

/// One exact fragment and what replaces it ('' deletes it).
struct FragmentChange {
  std::string oldText;
  std::string newText;
  std::string reason;
};

struct FragmentEditOptions {
  std::string author = "ai";
  std::string reason;  // the caller's; else the change's, else "правка ИИ"
  Json messageId = nullptr;
};

struct FragmentEditResult {
  std::string content;
  bool failed = false;
  int status = 200;  // 404 no document, 400 empty fragment, 409 none or several occurrences
  std::string id;
  size_t before = 0;  // characters of the body before and after
  size_t after = 0;
};

/// Replaces the one occurrence of `oldText` in the document's current body, literally, as a new
/// revision. Refusals change nothing.
FragmentEditResult editDocumentFragment(Repository& repo, const DocumentSelector& selector, const FragmentChange& change,
                                        const FragmentEditOptions& options = {});

/// The document a selector names, with its current body, or nothing.
[[nodiscard]] std::optional<Row> selectDocument(const Repository& repo, const DocumentSelector& selector);

}  // namespace velun
