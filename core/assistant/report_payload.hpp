#pragma once

#include "core/common/json.hpp"

namespace velun {

// The data a report comment is written from, block by block: the analysis in snake_case, times cut to
// minutes, without the record ids and texts the model has no use for.

/// {block: "meals", settings {background, windows: [labels]}, meals [...]} of a meal analysis.
[[nodiscard]] Json mealsPayload(const Json& analysis);

/// {block: "product", windows, name, n, n_clean, amount, background, base, by_start, spread_warning,
/// observed_differences, all, predictions_about_product, predictions_on_whole_meal, episodes} of a
/// product analysis.
[[nodiscard]] Json productPayload(const Json& product);

}  // namespace velun
