#pragma once

#include <optional>
#include <string>

#include "core/common/json.hpp"
#include "core/storage/database.hpp"

namespace velun {

/// Whether a prediction states criteria beyond the corridor boilerplate ("коридор …: попадание или
/// промах", "критериев в дневнике нет").
[[nodiscard]] bool hasCriteria(const Json& criteria);

/// The cell text of a prediction: "6–8 → 7,1 ✓", "6–8 → 8,4 ✗ +0,4", "6–8 ждёт",
/// "6–8 не проверен (замер позже срока)", "6–8 снят: условие изменилось".
[[nodiscard]] std::string predictionCell(const Json& prediction);

struct SummaryWindow {
  std::optional<std::string> from;  // made_at bounds, [from, to)
  std::optional<std::string> to;
  double narrowWidth = 1.5;
};

/// Hit rates over the predictions made in the window: overall, with and without criteria, by model
/// and by hypothesis, with corridor widths and narrow hits.
[[nodiscard]] Json summarizePredictions(const Rows& predictions, const SummaryWindow& window = {});

}  // namespace velun
