#pragma once

#include <string>
#include <vector>

#include "core/common/json.hpp"

namespace velun::testing {

// Byte offset in UTF-8 `text` after `units` UTF-16 units, as a page's string would count them.
inline size_t bytesOfUnits(const std::string& text, size_t units) {
  size_t at = 0;
  while (at < text.size() && units > 0) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units -= std::min(units, length == 4 ? size_t{2} : size_t{1});
    at += length;
  }
  return at;
}

// The answer as a page puts it together from the `chat` text events it got in order: each keeps the
// first `at` units of the text so far and appends its `text`.
inline std::string assembledAnswer(const std::vector<Json>& pieces, const char* text_key = "text",
                                   const char* at_key = "at") {
  std::string answer;
  for (const Json& piece : pieces) {
    if (piece.value("kind", "") != "text") continue;
    answer.resize(bytesOfUnits(answer, piece.value(at_key, size_t{0})));
    answer += piece.value(text_key, "");
  }
  return answer;
}

}  // namespace velun::testing
