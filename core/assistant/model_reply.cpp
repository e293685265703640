/*
 * Reads JSON out of model answers and turns finished replies back into JSON. The readers check the
 * limits before parsing: text that breaks them throws an error marked unreadable, while malformed
 * text is only reported, as a discarded value or in parseError.
 */
#include "core/assistant/model_reply.hpp"

#include "core/common/json_read.hpp"

namespace velun {
namespace {

void checkLimits(std::string_view text) {
  if (auto problem = jsonLimitProblem(text)) {
    // No status, raw lines or timing are known at this depth, so those fields stay empty.
    ModelRequestError error("ответ модели не прочитан: " + *problem, std::nullopt, {}, "", 0);
    error.unreadable = true;
    throw error;
  }
}

}  // namespace

Json readModelJson(std::string_view text) {
  checkLimits(text);
  // The last argument switches parser exceptions off, so callers must test is_discarded() before
  // using the result.
  return Json::parse(text, nullptr, false);
}

OrderedJson readModelOrderedJson(std::string_view text) {
  checkLimits(text);
  return OrderedJson::parse(text, nullptr, false);
}

void parseToolArgs(ToolCall& call) {
  // Both results are reset first: after a failed parse, args is {} and nothing remains from an
  // earlier run.
  call.args = Json::object();
  call.parseError.reset();
  if (call.rawArgs.empty()) return;
  checkLimits(call.rawArgs);
  try {
    call.args = Json::parse(call.rawArgs);
  } catch (const Json::parse_error& error) {
    // For the model, which reads the parser's own words best.
    call.parseError = error.what();
  }
}

Json toJson(const ToolCall& call) {
  return Json{{"id", call.id},
              {"name", call.name},
              {"rawArgs", call.rawArgs},
              {"args", call.args},
              {"parseError", call.parseError ? Json(*call.parseError) : Json()},
              {"fromText", call.fromText}};
}

Json toJson(const ModelReply& reply) {
  Json calls = Json::array();
  for (const auto& call : reply.toolCalls) calls.push_back(toJson(call));
  return Json{{"text", reply.text},   {"toolCalls", calls}, {"usage", reply.usage}, {"finish", reply.finish},
              {"raw", reply.raw},     {"bad", reply.bad},   {"ms", reply.ms},       {"sources", reply.sources}};
}

}  // namespace velun
