/*
 * Hands a goal call to goalAction with the turn's quote text and the assistant as author, and
 * names the goal in `extra` on success.
 */
#include "core/assistant/tools/goal_tools.hpp"

#include "core/journal/goal_action.hpp"

namespace velun {

ToolResult goalTool(const Json& args, ToolContext& ctx) {
  GoalActionResult result = goalAction(ctx.repo, args, ctx.quoteText, {.now = ctx.now, .by = "ai"});
  Json extra = Json::object();
  if (!result.failed && result.goal) extra["profile"] = Json::array({"цель «" + result.goal->title + "»"});
  return {std::move(result.content), result.failed, std::move(extra)};
}

}  // namespace velun
