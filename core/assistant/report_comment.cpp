/*
 * Asks the model for a comment on a built report, sending the prompt as the system message and the
 * payload as the user message. The answer is then trimmed, marked if it was cut short, and checked
 * for numbers against the same payload that was sent.
 */
#include "core/assistant/report_comment.hpp"

#include "core/assistant/connection_settings.hpp"
#include "core/assistant/model_call.hpp"
#include "core/assistant/report_numbers.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"

namespace velun {

ReportComment reportComment(const Repository& repo, const BuiltReport& report, const StreamCallbacks& callbacks,
                            const CancelToken* cancel) {
  // The conditional makes a copy of the prompt, and the reference keeps it alive to the end of the
  // function. A prompt that is absent, not text or blank gives way to the default one.
  const Json& prompt = report.def.is_object() && report.def.contains("prompt") ? report.def["prompt"] : Json();
  const std::string system =
      prompt.is_string() && !trim(prompt.get<std::string>()).empty() ? prompt.get<std::string>() : std::string(kDefaultCommentPrompt);
  ReportComment comment;
  comment.model = defaultModel(repo);
  ModelCall call;
  call.connection = resolveConnection(repo);
  call.callbacks = callbacks;
  call.cancel = cancel;
  call.body = {{"model", comment.model},
               {"messages",
                {{{"role", "system"}, {"content", system}},
                 {{"role", "user"}, {"content", "Данные отчёта:\n" + dumpJson(report.payload)}}}},
               {"max_tokens", 100000},
               {"usage", {{"include", true}}}};
  const ModelReply reply = callModel(call);
  comment.text = trim(reply.text);
  if (reply.finish == "length") comment.text += "\n\n(комментарий оборвался по длине)";
  // Without a numeric cost in the reply, the cost stays 0.
  if (reply.usage.is_object() && reply.usage.contains("cost") && reply.usage["cost"].is_number()) {
    comment.cost = reply.usage["cost"].get<double>();
  }
  comment.unknownNumbers = unknownNumbers(comment.text, report.payload);
  return comment;
}

}  // namespace velun
