/*
 * Connects the assistant's calls to the journal's documents: one function replaces a fragment with
 * the assistant as author, the other returns a title with its text.
 */
#include "core/assistant/tools/document_tools.hpp"

#include "core/assistant/tools/tool_rules.hpp"
#include "core/common/text.hpp"
#include "core/journal/document_edit.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {

ToolResult editDocumentTool(const Json& args, ToolContext& ctx) {
  // Returns the string untrimmed, because spaces and line breaks belong to the fragment; a missing
  // or non-string argument becomes empty.
  const auto text = [&](const char* key) {
    return args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string();
  };
  const std::string reason = trim(text("reason"));
  const FragmentEditResult result = editDocumentFragment(
      ctx.repo, {.id = textArgument(args, "id"), .role = textArgument(args, "role")},
      {.oldText = text("old"), .newText = text("new"), .reason = reason},
      {.author = "ai",
       .reason = reason.empty() ? "правка в чате" : "чат: " + reason,
       .messageId = ctx.anchorMessage.empty() ? Json() : Json(ctx.anchorMessage)});
  return {result.content, result.failed, Json::object()};
}

ToolResult readDocumentTool(const Json& args, ToolContext& ctx) {
  const std::string id = textArgument(args, "id");
  // An empty id skips the lookup and gets the same refusal as an unknown one.
  const auto document = id.empty() ? std::nullopt : selectDocument(ctx.repo, {.id = id, .role = ""});
  if (!document) return refused("Документа с таким id нет.");
  const std::string body = textOf(*document, "body");
  // The trim serves the emptiness test; a body with text is returned unaltered.
  return {"«" + textOf(*document, "title") + "»:\n" + (trim(body).empty() ? "(пусто)" : body), false, Json::object()};
}

}  // namespace velun
