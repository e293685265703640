#pragma once

#include <string>
#include <string_view>

namespace velun {

/// A short Russian reason for a failed model call, for the chat and the reply queue.
[[nodiscard]] std::string classifyAiError(std::string_view message);

}  // namespace velun
