#pragma once

#include <string>
#include <string_view>

namespace velun {

/// A number as SVG reads it: a point, never a locale's comma, at most two decimals, no trailing zeros.
void appendSvgNumber(std::string& out, double value);

/// One SVG document written front to back. Every text and attribute value passes the one HTML escaper,
/// attributes are double-quoted, numbers go through appendSvgNumber.
class Svg {
 public:
  /// Opens `<svg>` of the given size with its viewBox; `label` becomes aria-label.
  Svg(double width, double height, std::string_view label = {});

  /// Starts an element: `<name`; attributes follow, then close() or closeEmpty().
  Svg& open(std::string_view name);
  Svg& attr(std::string_view name, double value);
  Svg& attr(std::string_view name, std::string_view value);
  /// Ends the start tag (">") of an element with content.
  Svg& content();
  /// Ends an element without content ("/>").
  void closeEmpty();
  /// A child `<title>` (the tooltip), then `</name>`; no title when empty.
  void closeWithTitle(std::string_view name, std::string_view title);
  /// Escaped character data.
  Svg& text(std::string_view text);
  Svg& close(std::string_view name);

  /// The raw path data buffer of an element being written: numbers and commands appended by the caller.
  std::string& raw() { return out_; }

  /// The finished document.
  [[nodiscard]] std::string finish() &&;

 private:
  std::string out_;
};

}  // namespace velun
