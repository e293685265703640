#pragma once

#include <string>

#include "core/assistant/tools/tool_context.hpp"

namespace velun {

/// The search model's instructions: findings as a JSON list, exact apart from near ones, nothing made up.
[[nodiscard]] std::string searchSystemPrompt();

/// Searches the internet through the chat's connection and writes what was found for the model.
/// extra: search {query, n, error?}, cost (money the gateway reported).
ToolResult webSearchTool(const Json& args, ToolContext& ctx);

}  // namespace velun
