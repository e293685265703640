/*
 * Writes SVG by appending to one string, so calls must follow document order: open, attributes,
 * then content, text and close, or a closing call that ends the start tag itself. Open elements
 * are not tracked, and balancing them is up to the caller. Element and attribute names go out as
 * given, while text and attribute values are escaped.
 */
#include "core/charts/svg.hpp"

#include <charconv>
#include <cmath>

#include "core/common/html.hpp"

namespace velun {

void appendSvgNumber(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0;
  if (std::fabs(value) < 0.005) value = 0;  // no "-0"
  char buf[32];
  auto [end, error] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  // A number too long for the buffer is written as 0, so the attribute still holds a number.
  if (error != std::errc()) {
    out += '0';
    return;
  }
  // "12.50" → "12.5", "12.00" → "12".
  while (end > buf && end[-1] == '0') --end;
  // The point stops the zero stripping, so 100.00 ends as 100 and not 1.
  if (end > buf && end[-1] == '.') --end;
  out.append(buf, end);
}

Svg::Svg(double width, double height, std::string_view label) {
  out_.reserve(4096);
  out_ += R"(<svg xmlns="http://www.w3.org/2000/svg")";
  attr("width", width).attr("height", height);
  out_ += " viewBox=\"0 0 ";
  appendSvgNumber(out_, width);
  out_ += ' ';
  appendSvgNumber(out_, height);
  out_ += '"';
  if (!label.empty()) attr("role", "img").attr("aria-label", label);
  out_ += '>';
}

Svg& Svg::open(std::string_view name) {
  out_ += '<';
  out_ += name;
  return *this;
}

Svg& Svg::attr(std::string_view name, double value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  appendSvgNumber(out_, value);
  out_ += '"';
  return *this;
}

Svg& Svg::attr(std::string_view name, std::string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  appendEscapedHtml(out_, value);
  out_ += '"';
  return *this;
}

Svg& Svg::content() {
  out_ += '>';
  return *this;
}

void Svg::closeEmpty() { out_ += "/>"; }

void Svg::closeWithTitle(std::string_view name, std::string_view title) {
  if (title.empty()) {
    closeEmpty();
    return;
  }
  // The start tag must still be open here, since this writes its closing bracket.
  out_ += "><title>";
  appendEscapedHtml(out_, title);
  out_ += "</title></";
  out_ += name;
  out_ += '>';
}

Svg& Svg::text(std::string_view text) {
  appendEscapedHtml(out_, text);
  return *this;
}

Svg& Svg::close(std::string_view name) {
  out_ += "</";
  out_ += name;
  out_ += '>';
  return *this;
}

std::string Svg::finish() && {
  // The buffer is moved out, so the writer is spent afterwards.
  out_ += "</svg>";
  return std::move(out_);
}

}  // namespace velun
