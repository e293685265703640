/*
 * Stores the model's transcription of an attachment as a "scan" document linked to it. The result
 * starts as failed and is cleared only after the document is created, so the early returns need to
 * set just their message. ctx.scansSaved carries the position from one call to the next.
 */
#include <algorithm>

#include "core/assistant/tools/journal_tools.hpp"
#include "core/assistant/tools/tool_rules.hpp"
#include "core/common/text.hpp"
#include "core/journal/documents.hpp"

namespace velun {

ToolResult saveScan(const Json& args, ToolContext& ctx) {
  ToolResult result;
  result.failed = true;
  if (ctx.attachments.empty()) {
    result.content = "Вложения в этом ходе нет — сохранять нечего.";
    return result;
  }
  const std::string text = args.is_object() && args.value("text", Json()).is_string() ? args["text"].get<std::string>() : "";
  if (trim(text).empty()) {
    result.content = "Нет расшифровки (text).";
    return result;
  }
  // One scan per attachment in order; more scans than attachments all go to the last one.
  const size_t index = std::min(static_cast<size_t>(std::max(ctx.scansSaved, 0)), ctx.attachments.size() - 1);
  const TurnAttachment& attachment = ctx.attachments[index];
  const std::string given_title = textArgument(args, "title");
  const std::string title = utf8Prefix(given_title.empty() ? "Документ" : given_title, 200);
  const std::string id = createDocument(
      ctx.repo, "scan", title, text, {.attachment_id = attachment.id, .author = "ai", .reason = "расшифровка снимка"});
  // Counted only after createDocument, so a refused call does not use up an attachment.
  ++ctx.scansSaved;
  result.failed = false;
  result.content = "Сохранено в «Документы»: " + title + ".";
  result.extra = {{"scan", {{"id", id}, {"title", title}}}};
  return result;
}

}  // namespace velun
