#pragma once

#include <string>
#include <string_view>

namespace velun {

/// A random version-4 UUID in lower case (36 characters).
[[nodiscard]] std::string newId();

/// True for 4 to 36 hexadecimal digits or hyphens: the form an id prefix may take.
[[nodiscard]] bool isIdPrefix(std::string_view text);

/// The first 8 characters of an id, the way rows are shown to people and the model.
[[nodiscard]] std::string shortId(std::string_view id);

}  // namespace velun
