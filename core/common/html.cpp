/*
 * Replaces five markup characters byte by byte and passes the rest through. Multi-byte UTF-8
 * letters stay whole, as they contain no ASCII bytes. Text already escaped would be escaped again,
 * so escape once.
 */
#include "core/common/html.hpp"

namespace velun {

void appendEscapedHtml(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscapedHtml(out, text);
  return out;
}

}  // namespace velun
