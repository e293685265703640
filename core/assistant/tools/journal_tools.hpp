#pragma once

#include "core/assistant/tools/tool_context.hpp"

namespace velun {

// The assistant's tools that write and read the journal and its catalogue of names. Each takes the
// call's arguments and the turn's context and answers with a Russian text for the model; a refusal is
// a result with `failed` set, never an exception.

/// New records from the user's words or an attached document; closes the predictions they settle.
/// extra: saved, newItems, closedPreds, remindersClosed, fromAttachment, needsAnswer.
ToolResult recordEvents(const Json& args, ToolContext& ctx);

/// Corrected versions of records of the last day. extra: saved, newItems.
ToolResult fixEvents(const Json& args, ToolContext& ctx);

/// Records of the last day deleted with all their earlier versions. extra: deleted (ids).
ToolResult deleteEvents(const Json& args, ToolContext& ctx);

/// Records of any period, as a list or by days.
ToolResult readJournal(const Json& args, ToolContext& ctx);

/// The catalogue of names of a type, all or those like a query.
ToolResult listItemsTool(const Json& args, ToolContext& ctx);

/// A catalogue name with its composition, created or updated. extra: item {id, name, isNew}.
ToolResult saveItemTool(const Json& args, ToolContext& ctx);

/// A household measure (cup, glass, spoon). extra: measure (its name).
ToolResult saveMeasureTool(const Json& args, ToolContext& ctx);

/// A transcribed document from the turn's next attachment. extra: scan {id, title}.
ToolResult saveScan(const Json& args, ToolContext& ctx);

/// A change of a record type waiting for the user's decision. extra: proposalId.
ToolResult proposeTypeChange(const Json& args, ToolContext& ctx);

/// A new record type offered to the user; nothing is written. extra: proposal (the arguments).
ToolResult proposeType(const Json& args, ToolContext& ctx);

}  // namespace velun
