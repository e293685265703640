/*
 * Makes random UUIDs and checks or shortens the text of ids. The prefix check looks at length and
 * characters only, not at where hyphens stand.
 */
#include "core/common/ids.hpp"

#include <openssl/rand.h>

#include <array>
#include <cctype>
#include <stdexcept>

#include "core/common/text.hpp"

namespace velun {

std::string newId() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("не удалось получить случайные байты");
  }
  // The high half of byte 6 becomes the version, so 0xAB turns into 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  // The top two bits become the variant 10, so this byte prints as 8, 9, a or b first.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (size_t byte_idx = 0; byte_idx < bytes.size(); ++byte_idx) {
    // Hyphens before these bytes give the 8-4-4-4-12 grouping.
    if (byte_idx == 4 || byte_idx == 6 || byte_idx == 8 || byte_idx == 10) id.push_back('-');
    id.push_back(kHex[bytes[byte_idx] >> 4]);
    id.push_back(kHex[bytes[byte_idx] & 0x0F]);
  }
  return id;
}

bool isIdPrefix(std::string_view text) {
  if (text.size() < 4 || text.size() > 36) return false;
  for (char c : text) {
    // The cast matters: isxdigit is undefined for negative char values.
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

// By characters: a cut letter would make text no JSON writer accepts.
std::string shortId(std::string_view id) { return utf8Prefix(id, 8); }

}  // namespace velun
