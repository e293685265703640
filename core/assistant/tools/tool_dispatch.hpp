#pragma once

#include "core/assistant/model_reply.hpp"
#include "core/assistant/tools/tool_context.hpp"

namespace velun {

/// One call run for the turn: its result, and what it asks of the loop.
struct DispatchedCall {
  ToolResult result;
  bool problem = false;  // failed, or the result wants an answer from the model
  bool read = false;     // the result carries content for the model to read
};

/// Runs one tool call of a turn by its name; unknown names and broken arguments are results too.
[[nodiscard]] DispatchedCall dispatchToolCall(const ToolCall& call, ToolContext& context);

}  // namespace velun
