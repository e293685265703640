#pragma once

#include <string>
#include <string_view>

namespace velun {

/// A route in the map service's web page to `address` by the travel code (mt, auto, taxi, pd, bc).
/// The address is prefixed with "{city}, " unless it already names the city; every character other
/// than letters, digits and - _ . ~ is percent-encoded, ( ) ' ! * included.
[[nodiscard]] std::string routeLink(std::string_view address, std::string_view city, std::string_view travel);

}  // namespace velun
