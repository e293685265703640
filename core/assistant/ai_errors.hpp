#pragma once

#include <string>
#include <string_view>

namespace velun {

/// The gateway's own words from an error body: `error.message` (both protocols' shape), else `message`,
/// else the body as it came.
[[nodiscard]] std::string gatewayErrorText(const std::string& body);

/// A short Russian reason for a failed model call, for the chat and the reply queue.
[[nodiscard]] std::string classifyAiError(std::string_view message);

}  // namespace velun
