#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// How much an item (its name and aliases) looks like the query: 10 when one contains the other,
/// else the most words of one name that share their first four letters with words of the query.
[[nodiscard]] int similarityScore(const Json& item, std::string_view query);

struct SimilarOptions {
  std::string except_id = {};  // an item to leave out (the one just created)
  size_t limit = 5;
};

/// Items of a type that look like the query, best first, ties by use; each with its `score`.
[[nodiscard]] Rows similarItems(const Repository& repo, std::string_view type_id, std::string_view query,
                                const SimilarOptions& options = {});

}  // namespace velun
