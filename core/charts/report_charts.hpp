#pragma once

#include <span>
#include <string>

#include "core/common/clock.hpp"
#include "core/common/json.hpp"

namespace velun {

// Charts placed once into a report page: fixed colours (teal data, orange meals, grey for the rest),
// text in the page's current colour. Each yields SVG markup, or "" when there is nothing to draw.

struct CurveReading {
  TimePoint at{};
  double value = 0;
};

struct MealMarker {
  TimePoint at{};
  int no = 0;  // the meal's number, printed in its badge
};

/// The sugar curve over [from, to) with a dashed rule and a numbered badge per meal; hours on the axis
/// and values over the readings for a day at most, dates and no values for longer.
[[nodiscard]] std::string dayCurveChart(TimePoint from, TimePoint to, std::span<const CurveReading> readings,
                                        std::span<const MealMarker> meals, double width);

/// Rises of each episode of a product at each point and at the peak, clean ones teal, disturbed grey.
/// Reads `settings.windows.points` [{key, label}] and `episodes` [{deltas {key: number}, peak, clean}].
[[nodiscard]] std::string risesChart(const Json& product, double width);

/// A query block's rows as a line (default), dots or bars, as its chart {mark, x, y} asks; x values that begin
/// like a date are dates.
[[nodiscard]] std::string queryChart(const Json& rows, const Json& chart, double width);

}  // namespace velun
