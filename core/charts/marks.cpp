/*
 * Turns points and a style into SVG elements appended to the caller's Svg, so the order of calls
 * is the order of painting. Each mark opens its element, writes style and geometry as attributes,
 * and closes it. The path marks write their d attribute straight into the raw output, which works
 * only between open and close, while the tag is still unfinished.
 */
#include "core/charts/marks.hpp"

namespace velun {
namespace {

// Fill is written even when empty, because SVG fills shapes black by default and an open polyline
// would become a black area. Dashes and caps count only with a stroke, and a stroke width of zero
// or less becomes 1.
void addStyle(Svg& svg, const MarkStyle& style) {
  std::string css = "fill:" + (style.fill.empty() ? std::string("none") : style.fill);
  if (!style.stroke.empty()) {
    css += ";stroke:" + style.stroke + ";stroke-width:";
    appendSvgNumber(css, style.strokeWidth > 0 ? style.strokeWidth : 1);
    if (!style.dash.empty()) css += ";stroke-dasharray:" + style.dash;
    if (style.roundCaps) css += ";stroke-linecap:round;stroke-linejoin:round";
  }
  if (style.opacity < 1) {
    css += ";opacity:";
    appendSvgNumber(css, style.opacity);
  }
  svg.attr("style", css);
}

void appendPoint(std::string& out, char command, Point point) {
  out += command;
  appendSvgNumber(out, point.x);
  out += ' ';
  appendSvgNumber(out, point.y);
}

// Each run begins with its own M, so several runs can share one path without a line joining them.
void appendRun(std::string& out, std::span<const Point> points) {
  for (size_t n = 0; n < points.size(); ++n) appendPoint(out, n == 0 ? 'M' : 'L', points[n]);
}

}  // namespace

void lineMark(Svg& svg, std::span<const Point> points, const MarkStyle& style) {
  if (points.size() < 2) return;
  svg.open("path");
  addStyle(svg, style);
  std::string& out = svg.raw();
  out += " d=\"";
  appendRun(out, points);
  out += '"';
  svg.closeEmpty();
}

void linesMark(Svg& svg, const std::vector<std::vector<Point>>& runs, const MarkStyle& style) {
  // Looks for a drawable run before opening the element, so no path with empty data is written.
  // Runs of a single point are passed over.
  bool any = false;
  for (const auto& run : runs) any = any || run.size() >= 2;
  if (!any) return;
  svg.open("path");
  addStyle(svg, style);
  std::string& out = svg.raw();
  out += " d=\"";
  for (const auto& run : runs) {
    if (run.size() >= 2) appendRun(out, run);
  }
  out += '"';
  svg.closeEmpty();
}

void dotMark(Svg& svg, Point at, double radius, const MarkStyle& style, std::string_view title) {
  svg.open("circle").attr("cx", at.x).attr("cy", at.y).attr("r", radius);
  addStyle(svg, style);
  svg.closeWithTitle("circle", title);
}

void dotsMark(Svg& svg, std::span<const Point> points, double radius, std::string_view colour, double opacity) {
  if (points.empty()) return;
  svg.open("path");
  // A zero-length segment with round caps shows as a disc as wide as the stroke, hence twice the
  // radius: 3.5 gives a stroke of 7.
  addStyle(svg, {.stroke = std::string(colour), .strokeWidth = radius * 2, .opacity = opacity, .roundCaps = true});
  std::string& out = svg.raw();
  out.reserve(out.size() + points.size() * 16);
  out += " d=\"";
  for (const Point& point : points) {
    appendPoint(out, 'M', point);
    out += "h0";
  }
  out += '"';
  svg.closeEmpty();
}

void ruleMark(Svg& svg, Point a, Point b, const MarkStyle& style, std::string_view title) {
  svg.open("line").attr("x1", a.x).attr("y1", a.y).attr("x2", b.x).attr("y2", b.y);
  addStyle(svg, style);
  svg.closeWithTitle("line", title);
}

void rectMark(Svg& svg, double x, double y, double width, double height, const MarkStyle& style,
              std::string_view title) {
  // SVG does not allow a negative height, so the rectangle is turned over: y 200 with height -50
  // becomes y 150 with height 50. Callers can thus measure from a baseline in either direction.
  // The width gets no such treatment.
  if (height < 0) {
    y += height;
    height = -height;
  }
  svg.open("rect").attr("x", x).attr("y", y).attr("width", width).attr("height", height);
  addStyle(svg, style);
  svg.closeWithTitle("rect", title);
}

void areaMark(Svg& svg, std::span<const AreaPoint> points, const MarkStyle& style) {
  if (points.size() < 2) return;
  svg.open("path");
  addStyle(svg, style);
  std::string& out = svg.raw();
  out += " d=\"";
  // Goes along the y1 edge forwards and back along y0, then closes the outline. The points must be
  // in x order or the outline crosses itself.
  for (size_t n = 0; n < points.size(); ++n) appendPoint(out, n == 0 ? 'M' : 'L', {points[n].x, points[n].y1});
  for (size_t n = points.size(); n-- > 0;) appendPoint(out, 'L', {points[n].x, points[n].y0});
  out += "Z\"";
  svg.closeEmpty();
}

void textMark(Svg& svg, Point at, std::string_view text, const TextStyle& style) {
  svg.open("text").attr("x", at.x).attr("y", at.y);
  // Inside a style attribute a font size needs its unit, so px is added to the bare number.
  std::string css = "fill:" + style.fill + ";font-size:";
  appendSvgNumber(css, style.size);
  css += "px";
  if (!style.font.empty()) css += ";font-family:" + style.font;
  if (style.bold) css += ";font-weight:bold";
  svg.attr("style", css);
  if (!style.anchor.empty()) svg.attr("text-anchor", style.anchor);
  if (!style.baseline.empty()) svg.attr("dominant-baseline", style.baseline);
  svg.content().text(text).close("text");
}

}  // namespace velun
