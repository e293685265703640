#pragma once

#include <functional>
#include <string_view>

#include "core/assistant/tools/tool_context.hpp"

namespace velun {

/// Runs a writing call once per reply: inside one transaction, answers the result kept for the same call
/// (name and arguments) on a message of this turn, else runs `run` and, when it changed anything, keeps
/// its result under the anchor message. Without an anchor it just runs. `replayed` tells which happened.
ToolResult writeOnce(std::string_view call_id, std::string_view name, const Json& args, ToolContext& context,
                     const std::function<ToolResult()>& run, bool& replayed);

/// Drops the kept results of messages that no longer wait for a parse: no turn runs them again.
void forgetSettledToolResults(Repository& repo);

}  // namespace velun
