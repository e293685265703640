#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velun {

/// The gateway's own words from an error body: `error.message` (both protocols' shape), else `message`,
/// else the body as it came.
[[nodiscard]] std::string gatewayErrorText(const std::string& body);

/// "Шлюз ответил {status}: {the gateway's words, first 300 characters}"; without a colon when the
/// gateway said nothing.
[[nodiscard]] std::string gatewayAnsweredText(std::optional<int> status, std::string_view words);

/// A short Russian reason for a failed model call, for the chat and the reply queue.
[[nodiscard]] std::string classifyAiError(std::string_view message);

}  // namespace velun
