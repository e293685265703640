#pragma once

#include <string>
#include <string_view>

namespace velun {

/// Appends text as HTML or SVG character data or a double-quoted attribute value: & < > " and '
/// become references. The one escaper of every page and chart the core writes.
void appendEscapedHtml(std::string& out, std::string_view text);

/// The text escaped as appendEscapedHtml does it.
[[nodiscard]] std::string escapeHtml(std::string_view text);

}  // namespace velun
