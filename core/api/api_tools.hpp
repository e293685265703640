#pragma once

#include <string>
#include <string_view>

#include "core/assistant/tools/tool_context.hpp"
#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// The words an API call's quotes are checked against, and what rows attach to.
struct ApiToolWords {
  std::string quoteText;
  std::string anchorMessage;
  bool importing = false;
};

/// A tool context for an outside program's call: the request's program and words, now.
[[nodiscard]] ToolContext apiToolContext(const Repository& repo, const ApiToolWords& words);

/// Carries out the assistant's tool of that name for an outside program, by the chat's rules; a refusal is
/// ApiError with `failed_status` and the tool's own words.
ToolResult runApiTool(Repository& repo, std::string_view name, const Json& args, const ApiToolWords& words,
                      int failed_status = 400);

/// The request's own words: `import_source` when given, else `user_text`.
[[nodiscard]] ApiToolWords apiWords(const Json& params);

}  // namespace velun
