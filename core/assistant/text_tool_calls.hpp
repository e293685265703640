#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/assistant/model_reply.hpp"

namespace velun {

/// Tool calls some models write into their text as <invoke name="…"><parameter name="…">…</parameter></invoke>
/// (optionally inside <function_calls>, tags optionally namespaced): the calls, and the text without them.
struct TextToolCalls {
  std::string text;
  std::vector<ToolCall> calls;
};

/// Finds the written calls; each gets the id "{prefix}_{n}" and is marked as coming from the text.
/// The text is left untouched when there are none.
[[nodiscard]] TextToolCalls parseTextToolCalls(std::string_view text, std::string_view prefix);

/// A text that is still streaming, fit to show: complete call blocks removed, cut at an opening call
/// tag, an unfinished tag at the end dropped.
[[nodiscard]] std::string stripToolMarkup(std::string_view text);

}  // namespace velun
