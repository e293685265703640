#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace velun {

// How the local API reads the values of its parameters, the same for every operation: they come from
// a query string (always text) or a JSON body (any type).

/// true, "true", "1" and 1 are true; anything else is false.
[[nodiscard]] bool apiFlag(const Json& params, std::string_view key);

/// The value as text: a text as it is, a number as written, nothing for null or a missing key.
[[nodiscard]] std::optional<std::string> apiText(const Json& params, std::string_view key);

/// A list or an object given as a JSON value or as JSON text; ApiError 400 naming the key when the text
/// is not JSON; null when missing.
[[nodiscard]] Json apiJsonValue(const Json& params, std::string_view key);

/// A count: the number given when it is at least 1, else `fallback`; never above `most`.
[[nodiscard]] long long apiLimit(const Json& params, std::string_view key, long long fallback, long long most);

/// A whole text replaced by one less than half as long, when the old one had more than 200 characters and
/// the caller did not say `shrink_ok`: most likely a fragment sent in place of the whole.
[[nodiscard]] bool apiUnconfirmedShrink(const Json& params, size_t before, size_t after);

/// Parses a request body or a JSON-text parameter; ApiError 400 "{what} — не JSON: ошибка на байте {n}"
/// with the place it broke.
[[nodiscard]] Json readApiJson(std::string_view text, std::string_view what);

}  // namespace velun
