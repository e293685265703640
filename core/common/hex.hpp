#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velun {

/// Lower-case hexadecimal text of the bytes.
[[nodiscard]] std::string hexEncode(std::string_view bytes);

/// The bytes of hexadecimal text (either case); nothing for an odd length or any other character.
[[nodiscard]] std::optional<std::string> hexDecode(std::string_view text);

}  // namespace velun
