#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/common/clock.hpp"
#include "core/common/json.hpp"

namespace velun {

struct GlucoseReading {
  TimePoint at{};
  double value = 0;
};

/// Sugar over a period of more than a day, from at least 10 readings in ммоль/л or мг/дл: {n, days, mean,
/// sd, cv, in_range, below, above, gmi}, one decimal. In range is the share of readings in 3,9–10 ммоль/л
/// (70–180 мг/дл) inclusive; CV uses the sample SD; GMI needs readings on 14 local days (null before).
/// Nothing when the period, the unit or the readings do not allow it.
[[nodiscard]] std::optional<Json> glucoseStats(std::span<const GlucoseReading> readings, std::string_view unit,
                                               TimePoint from, TimePoint to);

/// The report section of those figures: a heading, three tiles and the note.
[[nodiscard]] std::string renderGlucoseStats(const Json& stats, std::string_view unit);

}  // namespace velun
