#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// The program's hypotheses with `n_pred`, `n_hit`, `n_for`, `n_against` and `last_touch`:
/// pinned first, then by status (testing, probable, established, the rest), then most recently changed.
[[nodiscard]] Rows listHypotheses(const Repository& repo, bool with_test = false);

/// The one live hypothesis of the program whose id starts with the prefix.
[[nodiscard]] std::optional<Row> findHypothesisByPrefix(const Repository& repo, std::string_view prefix);

/// Updates (with `id`) or inserts a hypothesis; yields its id.
std::string saveHypothesis(Repository& repo, const Json& hypothesis);

void pinHypothesis(Repository& repo, std::string_view id, bool pinned);

}  // namespace velun
