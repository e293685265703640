#pragma once

#include <string>
#include <string_view>

namespace velun {

/// The text as a QR code (error correction M) drawn as SVG: a light square with a quiet zone of one
/// module and every dark module in one path, edges kept crisp at any scale.
[[nodiscard]] std::string qrSvg(std::string_view text);

}  // namespace velun
