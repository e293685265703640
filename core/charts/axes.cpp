/*
 * Draws chart axes as SVG marks, taking colours and font from a theme. The bottom axis gets ticks
 * already placed in pixels, while the left axis gets data values and maps them through the scale
 * itself. The caller picks the ticks, and nothing is filtered or thinned out here.
 */
#include "core/charts/axes.hpp"

#include "core/common/text.hpp"

namespace velun {

ChartTheme journalTheme() {
  return {.data = "var(--accent)",
          .soft = "var(--accent-soft)",
          .rule = "var(--line)",
          .ruleStrong = "var(--line-strong)",
          .text = "var(--muted)",
          .font = "var(--mono)",
          .fontSize = 10};
}

ChartTheme reportTheme() {
  return {.data = "#2a9d8f", .soft = "#2a9d8f33", .rule = "#8a857b", .ruleStrong = "#8a857b", .text = "currentColor",
          .font = "", .fontSize = 11};
}

void bottomAxis(Svg& svg, std::span<const Tick> ticks, double y, const ChartTheme& theme) {
  const MarkStyle tick{.stroke = theme.ruleStrong, .strokeWidth = 1};
  const TextStyle label{.fill = theme.text, .size = theme.fontSize, .font = theme.font, .anchor = "middle"};
  for (const Tick& each : ticks) {
    ruleMark(svg, {each.at, y}, {each.at, y + 4}, tick);
    // The offset grows with the font: at size 10 the label sits 16 below the axis line, clear of
    // the 4-pixel tick.
    textMark(svg, {each.at, y + 6 + theme.fontSize}, each.label, label);
  }
}

void leftAxis(Svg& svg, const LinearScale& scale, std::span<const double> values, double x, const ChartTheme& theme,
              double gridTo) {
  const MarkStyle tick{.stroke = theme.ruleStrong, .strokeWidth = 1};
  const MarkStyle grid{.stroke = theme.rule, .strokeWidth = 1, .opacity = 0.6};
  const TextStyle label{
      .fill = theme.text, .size = theme.fontSize, .font = theme.font, .anchor = "end", .baseline = "middle"};
  for (double value : values) {
    const double y = scale(value);
    // The default gridTo of 0 is not right of an x such as 32, so callers that leave it out get
    // ticks without grid lines.
    if (gridTo > x) ruleMark(svg, {x, y}, {gridTo, y}, grid);
    ruleMark(svg, {x - 4, y}, {x, y}, tick);
    textMark(svg, {x - 6, y}, formatNumber(value, 2), label);
  }
}

void axisLabel(Svg& svg, std::string_view label, double x, double y, const ChartTheme& theme) {
  textMark(svg, {x, y}, label, {.fill = theme.text, .size = theme.fontSize, .font = theme.font});
}

}  // namespace velun
