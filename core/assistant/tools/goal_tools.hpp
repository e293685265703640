#pragma once

#include "core/assistant/tools/tool_context.hpp"

namespace velun {

/// Goals added (by the person's quoted words), proposed, changed, accepted, dropped or deleted.
/// extra: profile ["цель «…»"] on success.
ToolResult goalTool(const Json& args, ToolContext& ctx);

}  // namespace velun
