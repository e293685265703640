/*
 * Runs an assistant tool for an outside program. apiWords picks the text that quotes are checked
 * against, apiToolContext joins it with the repository and the current time, and runApiTool
 * dispatches the call and turns a failed result into ApiError.
 */
#include "core/api/api_tools.hpp"

#include "core/api/api_values.hpp"
#include "core/assistant/diary_hooks.hpp"
#include "core/assistant/tools/tool_dispatch.hpp"
#include "core/common/errors.hpp"
#include "core/common/text.hpp"

namespace velun {

ToolContext apiToolContext(const Repository& repo, const ApiToolWords& words) {
  return ToolContext{repo, words.quoteText, words.anchorMessage, repo.now(), {}, std::nullopt, {}, 0, false,
                     words.importing, diaryToolHooks(), nullptr};
}

ToolResult runApiTool(Repository& repo, std::string_view name, const Json& args, const ApiToolWords& words,
                      int failed_status) {
  ToolContext context = apiToolContext(repo, words);
  ToolCall call;
  call.name = name;
  call.args = args;
  DispatchedCall done = dispatchToolCall(call, context);
  // A failure marked with kToolFault gives 500 whatever failed_status says; an unmarked one gives
  // failed_status.
  if (done.result.failed) throw ApiError(done.result.extra.value(kToolFault, false) ? 500 : failed_status, done.result.content);
  return std::move(done.result);
}

ApiToolWords apiWords(const Json& params) {
  ApiToolWords words;
  // A blank import_source counts as not given, so user_text is taken and importing stays false.
  if (auto source = apiText(params, "import_source"); source && !trim(*source).empty()) {
    words.quoteText = *source;
    words.importing = true;
  } else {
    words.quoteText = apiText(params, "user_text").value_or("");
  }
  return words;
}

}  // namespace velun
