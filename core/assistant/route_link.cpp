/*
 * Builds a Yandex Maps route link: the destination is completed with the city first and
 * percent-encoded byte by byte afterwards, so the added prefix is encoded too.
 */
#include "core/assistant/route_link.hpp"

#include "core/common/text.hpp"

namespace velun {
namespace {

std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      // The high four bits give the first digit and the low four the second: a comma, byte 0x2C,
      // becomes "%2C", and a two-byte Cyrillic letter becomes two such groups.
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string routeLink(std::string_view address, std::string_view city, std::string_view travel) {
  std::string target = trim(address);
  const std::string town = trim(city);
  if (!town.empty() && toLowerText(target).find(toLowerText(town)) == std::string::npos) target = town + ", " + target;
  return "https://yandex.ru/maps/?rtext=~" + percentEncoded(target) + "&rtt=" + percentEncoded(travel);
}

}  // namespace velun
