#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velun {

/// Hashes a key given as any text, so a lookup by string_view copies nothing.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

/// A hash map keyed by text that is looked up by string_view.
template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

}  // namespace velun
