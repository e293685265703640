#include "core/assistant/model_reply.hpp"

#include "core/common/json_read.hpp"
#include "core/common/text.hpp"

namespace velun {
namespace {

// Bytes that are not UTF-8 would be dropped by the parser with the piece they came in, silently losing
// text or arguments: the whole answer is refused instead.
void checkLimits(std::string_view text) {
  if (auto problem = jsonLimitProblem(text)) throwUnreadable(*problem);
  if (!isValidUtf8(text)) throwUnreadable("текст не в UTF-8");
}

// Why the text does not parse, in the parser's words (which the model reads best). A number past the
// double range (1e400) is no slip of the model to mend: no field could hold it, so the answer is refused.
template <typename J>
std::string parseProblem(std::string_view text) {
  try {
    [[maybe_unused]] const J parsed = J::parse(text);
  } catch (const typename J::out_of_range&) {
    throwUnreadable("число вне допустимого диапазона");
  } catch (const typename J::exception& error) {
    return error.what();
  }
  return {};
}

template <typename J>
J parsedFinite(std::string_view text) {
  J value = J::parse(text, nullptr, false);
  if (value.is_discarded()) (void)parseProblem<J>(text);
  return value;
}

}  // namespace

void throwUnreadable(const std::string& why) {
  ModelRequestError error("ответ модели не прочитан: " + why, std::nullopt, {}, "", 0);
  error.unreadable = true;
  throw error;
}

void AnswerBudget::hold(size_t bytes) {
  held_ += bytes;
  if (held_ > AnswerLimits::kHeldBytes) throwUnreadable("ответ больше 8 МБ");
}

Json readModelJson(std::string_view text) {
  checkLimits(text);
  return parsedFinite<Json>(text);
}

OrderedJson readModelOrderedJson(std::string_view text) {
  checkLimits(text);
  return parsedFinite<OrderedJson>(text);
}

void parseToolArgs(ToolCall& call) {
  call.args = Json::object();
  call.parseError.reset();
  if (call.rawArgs.empty()) return;
  if (call.rawArgs.size() > AnswerLimits::kArgsBytes) throwUnreadable("аргументы вызова длиннее 1 МБ");
  checkLimits(call.rawArgs);
  Json parsed = parsedFinite<Json>(call.rawArgs);
  if (parsed.is_discarded()) call.parseError = parseProblem<Json>(call.rawArgs);
  else call.args = std::move(parsed);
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
