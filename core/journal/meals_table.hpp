#pragma once

#include <string>

#include "core/common/json.hpp"

namespace velun {

/// The meals of an analysis as a report's card table: start, points, peak, factors and predictions
/// per meal, the predictions with their criteria, and a note on how the figures were found.
[[nodiscard]] std::string renderMealsTable(const Json& analysis, const std::string& title = "Приёмы пищи");

}  // namespace velun
