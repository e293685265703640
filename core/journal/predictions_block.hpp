#pragma once

#include <string>

#include "core/common/json.hpp"

namespace velun {

/// A prediction summary as a report block: the hit count in the heading, tables by model and by
/// version with and without criteria, then every prediction with its corridor, width and criteria.
[[nodiscard]] std::string renderPredictionsBlock(const Json& summary, const std::string& title = "Прогнозы");

/// The same summary as the data a report comment is written from: snake_case keys, times cut to minutes.
[[nodiscard]] Json predictionsPayload(const Json& summary);

}  // namespace velun
