#pragma once

#include "core/assistant/tools/tool_context.hpp"

namespace velun {

/// A reminder at a time in the future, waiting for records when `expects` names them.
/// extra: reminder {at, text}.
ToolResult remindTool(const Json& args, ToolContext& ctx);
/// A reminder acknowledged (`done`) or cancelled, by its id prefix.
ToolResult cancelReminderTool(const Json& args, ToolContext& ctx);

}  // namespace velun
