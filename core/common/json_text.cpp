/*
 * Appends JSON piece by piece to one string. Each value or key first passes separate(), which
 * writes the comma it needs, using a stack with one "nothing written yet" flag per open bracket.
 * Begin and end calls must pair up, because closing pops that stack unchecked, and take() is for
 * when the text is complete.
 */
#include "core/common/json_text.hpp"

#include <charconv>
#include <cmath>

#include "core/common/json_read.hpp"
#include "core/common/text.hpp"

namespace velun {

void JsonText::separate() {
  // A value right after its key takes no comma; the key has already put one before itself.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

JsonText& JsonText::open(char bracket) {
  separate();
  out_ += bracket;
  first_.push_back(true);
  return *this;
}

JsonText& JsonText::close(char bracket) {
  out_ += bracket;
  first_.pop_back();
  return *this;
}

JsonText& JsonText::key(std::string_view name) {
  string(name);
  out_ += ':';
  // Set after string(), whose own separate() would otherwise use the flag up.
  afterKey_ = true;
  return *this;
}

JsonText& JsonText::string(std::string_view text) {
  separate();
  static constexpr char kHex[] = "0123456789abcdef";
  // Taken after separate(), so going back to this mark keeps the comma already written.
  const size_t mark = out_.size();
  out_ += '"';
  // Runs that need no escape go in whole; most texts are one run. Only a text with bytes past ASCII
  // needs the UTF-8 check.
  bool beyond_ascii = false;
  size_t run = 0;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x80) {
      beyond_ascii = true;
      continue;
    }
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    // For "a\nb" this appends "a" and moves the run to index 2; "b" follows after the loop.
    out_.append(text.data() + run, pos - run);
    run = pos + 1;
    switch (byte) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        out_ += "\\u00";
        out_ += kHex[byte >> 4];
        out_ += kHex[byte & 0x0F];
    }
  }
  out_.append(text.data() + run, text.size() - run);
  out_ += '"';
  if (beyond_ascii && !isValidUtf8(text)) {
    // Broken bytes are replaced the way the JSON library replaces them.
    out_.resize(mark);
    out_ += dumpJson(Json(std::string(text)));
  }
  return *this;
}

JsonText& JsonText::number(double value) {
  // Leaves before separate(), since null() calls it itself and a second call would add a stray
  // comma.
  if (!std::isfinite(value)) return null();
  separate();
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view written(buffer, static_cast<size_t>(end - buffer));
  out_ += written;
  // As the JSON library writes a real: 6.0, not 6.
  if (written.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  return *this;
}

JsonText& JsonText::integer(int64_t value) {
  separate();
  out_ += std::to_string(value);
  return *this;
}

JsonText& JsonText::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  return *this;
}

JsonText& JsonText::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonText& JsonText::raw(std::string_view json) {
  separate();
  out_ += json;
  return *this;
}

JsonText& JsonText::value(const Json& value) { return raw(dumpJson(value)); }

}  // namespace velun
