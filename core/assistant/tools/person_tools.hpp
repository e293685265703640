#pragma once

#include "core/assistant/tools/tool_context.hpp"

namespace velun {

// The assistant's tools that keep what the person asked to be remembered: rules and prohibitions,
// quick buttons and «Обо мне». Each acts only on the person's own words (the quote) and answers
// with a Russian text for the model; a refusal is a result with `failed` set.

/// A standing rule of the person, the program or the application. extra: rule {text}.
ToolResult addRuleTool(const Json& args, ToolContext& ctx);
/// A rule visible to the program removed by its id prefix.
ToolResult deleteRuleTool(const Json& args, ToolContext& ctx);
/// A quick button added, replaced or removed. extra: profile ["кнопка «…»"].
ToolResult quickButtonTool(const Json& args, ToolContext& ctx);
/// «Обо мне» changed. extra: profile (what changed).
ToolResult updateAboutMeTool(const Json& args, ToolContext& ctx);

}  // namespace velun
