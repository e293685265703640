#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/charts/svg.hpp"

namespace velun {

struct Point {
  double x = 0, y = 0;
};

/// How a mark is painted: colours are CSS (a hex colour or a theme token as var(--accent)); empty is none.
struct MarkStyle {
  std::string stroke{}, fill{};
  double strokeWidth = 0;
  std::string dash{};  // "4 4"
  double opacity = 1;
  bool roundCaps = false;
};

struct TextStyle {
  std::string fill = "currentColor";
  double size = 10;
  std::string font{};         // CSS font-family; empty inherits
  std::string anchor{};       // start (default), middle, end
  std::string baseline{};     // dominant-baseline, e.g. middle
  bool bold = false;
};

/// A polyline through the points (nothing for fewer than two).
void lineMark(Svg& svg, std::span<const Point> points, const MarkStyle& style);
/// Several polylines in one path: a broken line.
void linesMark(Svg& svg, const std::vector<std::vector<Point>>& runs, const MarkStyle& style);
/// A circle with its tooltip.
void dotMark(Svg& svg, Point at, double radius, const MarkStyle& style, std::string_view title = {});
/// Many circles of one colour as a single path of round caps: a year of readings stays small.
void dotsMark(Svg& svg, std::span<const Point> points, double radius, std::string_view colour, double opacity = 1);
/// A straight line from a to b.
void ruleMark(Svg& svg, Point a, Point b, const MarkStyle& style, std::string_view title = {});
void rectMark(Svg& svg, double x, double y, double width, double height, const MarkStyle& style,
              std::string_view title = {});

/// A band between a lower and an upper line at shared x positions.
struct AreaPoint {
  double x = 0, y0 = 0, y1 = 0;
};
void areaMark(Svg& svg, std::span<const AreaPoint> points, const MarkStyle& style);

void textMark(Svg& svg, Point at, std::string_view text, const TextStyle& style);

}  // namespace velun
