#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/assistant/tools/tool_context.hpp"

namespace velun {

/// Whether a quote occurs in the user's words once both are normalized (case, "ё", runs of white space):
/// the check of the tools that turn words into records.
[[nodiscard]] bool quoteFound(std::string_view quote, std::string_view words);

/// The looser check of the other tools: lower case with "ё" as "е", the quote trimmed, spacing kept.
/// An empty quote is never found.
[[nodiscard]] bool quoteFoundSimple(std::string_view quote, std::string_view words);

/// The queued reply a quote comes from: the newest one that contains it, unless the new reply does.
/// Nothing when the quote is empty or there is no queue.
[[nodiscard]] const QueuedReply* replyForQuote(const ToolContext& ctx, std::string_view quote);

/// An id argument given as text, or as an object with `id` or `event_id`; '' when there is none.
[[nodiscard]] std::string idArgument(const Json& value);

/// Nothing when the assistant may still change or delete the record (its time or its last change lies
/// within the last 24 hours); otherwise the refusal naming it by the id it was asked for.
[[nodiscard]] std::optional<std::string> lastDayRefusal(const Json& event, std::string_view asked_id, TimePoint now);

/// A number argument: a number, or text with spaces and a decimal comma. Nothing when absent or unreadable.
[[nodiscard]] std::optional<double> numberArgument(const Json& args, std::string_view key);

/// A yes/no argument: true/false or the yes/no words. Nothing when absent or no such word.
[[nodiscard]] std::optional<bool> boolArgument(const Json& args, std::string_view key);

/// A text argument trimmed; numbers in their text form, '' when absent.
[[nodiscard]] std::string textArgument(const Json& args, std::string_view key);

/// The text with its closing punctuation replaced by one full stop: "что изменилось!" → "что изменилось.".
[[nodiscard]] std::string withFullStop(std::string_view text);

/// A refusal: the text for the model with `failed` set.
[[nodiscard]] ToolResult refused(std::string text);

/// A list argument, also when a model sends it as JSON text; [] otherwise.
[[nodiscard]] Json listArgument(const Json& args, std::string_view key);

/// An object argument, also when a model sends it as JSON text; {} otherwise.
[[nodiscard]] Json objectArgument(const Json& args, std::string_view key);

/// "[a1b2c3d4]": how result texts name a row, so the model can refer to it in its next call.
[[nodiscard]] std::string idTag(const Json& row);
/// The same for a bare id.
[[nodiscard]] std::string idTagOf(std::string_view id);

}  // namespace velun
