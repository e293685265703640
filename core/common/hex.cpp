/*
 * Encoding splits each byte into two digits, high half first; decoding joins such pairs and drops
 * the partial result at the first bad digit.
 */
#include "core/common/hex.hpp"

namespace velun {
namespace {

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string hexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    // Where char is signed, byte 0xff would otherwise shift to a negative index.
    const auto value = static_cast<unsigned char>(byte);
    text.push_back(kDigits[value >> 4]);
    text.push_back(kDigits[value & 0x0f]);
  }
  return text;
}

std::optional<std::string> hexDecode(std::string_view text) {
  // An even length keeps text[pos + 1] in range below.
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (size_t pos = 0; pos < text.size(); pos += 2) {
    const int high = nibble(text[pos]);
    const int low = nibble(text[pos + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "3F" gives (3 << 4) | 15 = 63.
    bytes.push_back(static_cast<char>((high << 4) | low));
  }
  return bytes;
}

}  // namespace velun
