#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/charts/marks.hpp"
#include "core/charts/scales.hpp"

namespace velun {

/// Colours and type of a chart: the journal's follow the page's theme tokens, the reports' are fixed.
struct ChartTheme {
  std::string data{}, soft{}, rule{}, ruleStrong{}, text{}, font{};
  double fontSize = 10;
};
[[nodiscard]] ChartTheme journalTheme();
[[nodiscard]] ChartTheme reportTheme();

struct Tick {
  double at = 0;  // pixel position
  std::string label{};
};

/// Tick marks and labels under the plot at `y`.
void bottomAxis(Svg& svg, std::span<const Tick> ticks, double y, const ChartTheme& theme);

/// Tick labels left of `x` for the values; with `gridTo` > x, a grid line across to it at each tick.
void leftAxis(Svg& svg, const LinearScale& scale, std::span<const double> values, double x, const ChartTheme& theme,
              double gridTo = 0);

/// The y axis name, above the tick labels at the top left.
void axisLabel(Svg& svg, std::string_view label, double x, double y, const ChartTheme& theme);

}  // namespace velun
