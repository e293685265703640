#pragma once

#include "core/assistant/tools/tool_context.hpp"

namespace velun {

// The assistant's tools of the hypothesis work: predictions before a measurement, hypotheses and the
// records that speak for or against them. Each answers with a Russian text for the model; a refusal
// is a result with `failed` set, never an exception.

/// A prediction of the next reading (or of one by a time). extra: prediction {id}.
ToolResult predictTool(const Json& args, ToolContext& ctx);
/// An open prediction withdrawn because its condition changed; not a hit nor a miss.
ToolResult voidPredictionTool(const Json& args, ToolContext& ctx);
/// A hypothesis opened or its status changed, or only pinned. extra: hypothesis {id, title, status, isNew}.
ToolResult setHypothesisTool(const Json& args, ToolContext& ctx);
/// Records linked to a hypothesis as evidence for or against. extra: evidence [{hypothesis_id, event_id, role}].
ToolResult linkEvidenceTool(const Json& args, ToolContext& ctx);

}  // namespace velun
