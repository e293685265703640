/*
 * Fills the hook structures a diary turn runs with, attaching the goal remarks and the goals
 * block.
 */
#include "core/assistant/diary_hooks.hpp"

#include "core/journal/goal_texts.hpp"

namespace velun {

ToolHooks diaryToolHooks() {
  ToolHooks hooks;
  hooks.goalNudges = goalNudges;
  return hooks;
}

TurnHooks diaryTurnHooks() {
  TurnHooks hooks;
  hooks.tools = diaryToolHooks();
  hooks.context.goalsBlock = goalsContext;
  return hooks;
}

}  // namespace velun
