#pragma once

#include "core/assistant/tools/tool_context.hpp"

namespace velun {

/// One exact fragment of a document replaced, as a new revision by the assistant.
ToolResult editDocumentTool(const Json& args, ToolContext& ctx);

/// A document's text by its id.
ToolResult readDocumentTool(const Json& args, ToolContext& ctx);

}  // namespace velun
