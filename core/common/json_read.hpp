#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace velun {

/// How much outside JSON may hold. Copying and writing JSON recurse once per level, so the depth
/// bound is what keeps hostile input from exhausting the stack; no format of ours nests past a dozen.
struct JsonLimits {
  static constexpr int kDepth = 64;
  static constexpr size_t kBytes = 64 * 1024 * 1024;

  int depth = kDepth;
  size_t bytes = kBytes;
};

/// Why the text breaks the limits, in Russian ("вложенность глубже 64 уровней"), without parsing it;
/// nothing when it keeps them.
[[nodiscard]] std::optional<std::string> jsonLimitProblem(std::string_view text, const JsonLimits& limits = {});

/// Reads JSON that came from outside (a request body, a file). Throws UserError "<what>: <reason>" when
/// the text is not JSON or breaks a limit.
[[nodiscard]] Json readJson(std::string_view text, std::string_view what, const JsonLimits& limits = {});

/// As readJson, but a value that cannot be read comes back discarded (`is_discarded()`), for
/// readers that fall back to a default.
[[nodiscard]] Json parseJson(std::string_view text, const JsonLimits& limits = {});
/// True when the text reads as JSON within the limits, so it may be passed on as it is, unparsed.
[[nodiscard]] bool isJsonText(std::string_view text, const JsonLimits& limits = {});
/// As parseJson, with `fallback` for a value that cannot be read.
[[nodiscard]] Json parseJsonOr(std::string_view text, Json fallback, const JsonLimits& limits = {});
[[nodiscard]] OrderedJson parseOrderedJson(std::string_view text, const JsonLimits& limits = {});

/// JSON text that never throws: malformed UTF-8 in strings is replaced instead of refused.
[[nodiscard]] std::string dumpJson(const Json& value);

}  // namespace velun
