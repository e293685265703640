/*
 * Runs one turn of the chat against the model and stores the answer. Each round sends the growing
 * request body, logs the reply, collects its text, runs its tool calls and appends their results
 * to the messages for the next round. The loop ends when the model answers without calls, or with
 * text beside calls that all went through and read nothing; a turn without a usable answer throws
 * before an answer is stored. The texts, the cost and the TurnResult build up across rounds, while
 * the small functions ahead of the loop shape messages, log entries and refusals.
 */
#include "core/assistant/chat_turn.hpp"

#include "core/assistant/answer_limits.hpp"
#include "core/assistant/connection_settings.hpp"
#include "core/assistant/model_call.hpp"
#include "core/assistant/stream_log.hpp"
#include "core/assistant/text_tool_calls.hpp"
#include "core/assistant/tools/tool_dispatch.hpp"
#include "core/assistant/turn_result.hpp"
#include "core/storage/chat_messages.hpp"

namespace velun {
namespace {

constexpr const char* kCutShort =
    "[Ответ оборвался по лимиту длины — повтори вызовы инструментов короче, без длинных пояснений.]";

// The texts of the rounds as one answer: empty ones and immediate repeats left out.
std::string joinTexts(const std::vector<std::string>& texts, const std::string& streaming = "") {
  // Empty texts do not reset previous: "A", "", "A" gives one "A", while "A", "B", "A" keeps all
  // three. Adding the streamed text last lets the same rule drop a round that repeats the one
  // before it.
  std::string answer;
  std::string previous;
  auto add = [&](const std::string& text) {
    if (text.empty() || text == previous) return;
    if (!answer.empty()) answer += "\n\n";
    answer += text;
    previous = text;
  };
  for (const auto& text : texts) add(text);
  add(streaming);
  return answer;
}

// Counts bytes, not characters, and includes repeats that joinTexts would drop, so a model
// repeating itself still runs into the size limit.
size_t answerBytes(const std::vector<std::string>& texts) {
  size_t bytes = 0;
  for (const auto& text : texts) bytes += text.size();
  return bytes;
}

Json loggedCalls(const std::vector<ToolCall>& calls) {
  Json list = Json::array();
  for (const auto& call : calls) {
    list.push_back({{"id", call.id},
                    {"name", call.name},
                    {"args", call.rawArgs},
                    {"parseError", call.parseError ? Json(*call.parseError) : Json()},
                    {"fromText", call.fromText}});
  }
  return list;
}

// Two calls and one bad line give «вызовов текстом: 2; не разобрано строк: 1»; two zeros give an
// empty note, which the log stores as null.
std::string roundNote(size_t from_text, size_t bad_lines) {
  std::string note;
  if (from_text) note = "вызовов текстом: " + std::to_string(from_text);
  if (bad_lines) note += (note.empty() ? "" : "; ") + std::string("не разобрано строк: ") + std::to_string(bad_lines);
  return note;
}

// Calls found in the text are sent back in the same form as native ones, so each tool result has a
// call id to refer to. Empty arguments become "{}" and empty text becomes null.
OrderedJson assistantMessage(const ModelReply& reply) {
  OrderedJson calls = OrderedJson::array();
  for (const auto& call : reply.toolCalls) {
    calls.push_back({{"id", call.id},
                     {"type", "function"},
                     {"function", {{"name", call.name}, {"arguments", call.rawArgs.empty() ? "{}" : call.rawArgs}}}});
  }
  OrderedJson message = {{"role", "assistant"}, {"content", reply.text.empty() ? OrderedJson() : OrderedJson(reply.text)}};
  if (!calls.empty()) message["tool_calls"] = std::move(calls);
  return message;
}

// Why a call is not run: past the calls one answer or one turn may make. Nothing when it may run.
std::optional<std::string> callRefusal(size_t position_in_round, int run_in_turn) {
  // Both limits count from zero: position 31 may run and 32 may not, and a turn with 63 calls run
  // gets one more. The caller raises the turn's count only for calls that run, so refused ones use
  // up nothing.
  if (position_in_round >= kToolCallsPerRound) {
    return "Не выполнено: в одном ответе не больше " + std::to_string(kToolCallsPerRound) +
           " вызовов инструментов. Нужное из оставшихся повтори следующим ответом.";
  }
  if (run_in_turn >= kToolCallsPerTurn) {
    return "Не выполнено: за одну реплику не больше " + std::to_string(kToolCallsPerTurn) +
           " вызовов инструментов. Ответь пользователю тем, что уже сделано.";
  }
  return std::nullopt;
}

long long spentTokens(const ModelReply& reply, const OrderedJson& body) {
  if (reply.usage.is_object() && reply.usage.contains("completion_tokens") &&
      reply.usage["completion_tokens"].is_number_integer() && reply.usage["completion_tokens"].get<long long>() > 0) {
    return reply.usage["completion_tokens"].get<long long>();
  }
  return body.value("max_tokens", 0LL);
}

// Called only after the answer has passed its checks, so a turn that throws never gets here.
void markAttachmentsRecognized(Repository& repo, const TurnRequest& request, const TurnResult& result) {
  for (const auto& file : request.attachments) setAttachmentStatus(repo, file.id, "recognized", result.fromAttachment());
}

}  // namespace

Json runTurn(Repository& repo, const TurnInput& input, const TurnCallbacks& callbacks, const TurnHooks& hooks) {
  const AiConnection connection = resolveConnection(repo);
  const TimePoint now = repo.now();
  TurnRequest request = assembleTurnRequest(repo, input, now, hooks.context,
                                            hooks.componentsText ? hooks.componentsText(repo) : std::string());
  // Filled by position, so the order has to follow the fields of ToolContext. The time is the one
  // the request was built with, and the reply's text is passed only when there is a new reply with
  // an id.
  ToolContext tools{repo,
                    request.quoteText,
                    request.anchor,
                    now,
                    request.queue,
                    input.userId.empty() ? std::nullopt : input.text,
                    request.attachments,
                    0,
                    false,
                    false,
                    hooks.tools,
                    callbacks.cancel};
  TurnResult result;
  std::vector<std::string> texts;
  AnswerPacer pacer;
  double cost = 0;
  bool answered = false;  // the model ended the turn itself rather than running out of rounds
  int calls_run = 0;      // tool calls of the turn that ran, against kToolCallsPerTurn

  for (int round = 0; round < kTurnRounds; ++round) {
    ModelCall call;
    call.connection = connection;
    call.body = request.body;
    call.cancel = callbacks.cancel;
    // The size is checked on every piece, so an endless answer stops while it streams.
    call.callbacks.onText = [&](std::string_view, const std::string& full) {
      // full holds only this round's text, so the bytes of earlier rounds are added for the limit
      // and the pacer.
      const size_t bytes = answerBytes(texts) + full.size();
      checkAnswerSize(bytes);
      if (callbacks.onText && pacer.due(bytes)) callbacks.onText(joinTexts(texts, stripToolMarkup(full)));
    };
    const Json log_head = {{"message_id", request.anchor.empty() ? Json() : Json(request.anchor)},
                           {"round", round},
                           {"model", request.model}};
    ModelReply reply;
    // Both handlers log the failed round and rethrow the same exception with its type; a
    // ModelRequestError also brings the raw reply, the text and the time taken to the log.
    try {
      reply = callModel(call);
    } catch (const ModelRequestError& error) {
      Json entry = log_head;
      entry.update({{"request", shortenedRequest(request.body).dump()}, {"raw", error.raw}, {"text", error.text}, {"ms", error.ms},
                    {"error", error.what()}});
      writeStreamLog(repo, entry);
      throw;
    } catch (const UserError& error) {
      Json entry = log_head;
      entry.update({{"request", shortenedRequest(request.body).dump()}, {"error", error.what()}});
      writeStreamLog(repo, entry);
      throw;
    }
    if (reply.usage.is_object() && reply.usage.contains("cost") && reply.usage["cost"].is_number()) {
      cost += reply.usage["cost"].get<double>();
    }
    result.addUsage(reply.usage);

    // The round number in the id prefix, "txt0" in the first round, keeps calls written as text
    // from sharing a prefix between rounds. The text is replaced only when calls were found in it.
    auto written = parseTextToolCalls(reply.text, "txt" + std::to_string(round));
    if (!written.calls.empty()) {
      reply.text = written.text;
      for (auto& found : written.calls) reply.toolCalls.push_back(std::move(found));
    }
    Json entry = log_head;
    const std::string note = roundNote(written.calls.size(), reply.bad.size());
    entry.update({{"request", shortenedRequest(request.body).dump()}, {"raw", reply.raw}, {"text", reply.text}, {"ms", reply.ms},
                  {"finish", reply.finish}, {"usage", reply.usage}, {"tool_calls", loggedCalls(reply.toolCalls)},
                  {"note", note.empty() ? Json() : Json(note)}});
    // Logged before the checks below, so a refused, empty or oversized answer leaves its trace
    // too.
    writeStreamLog(repo, entry);

    if (!reply.text.empty()) texts.push_back(reply.text);
    checkAnswerSize(answerBytes(texts));
    if (callbacks.onText) callbacks.onText(joinTexts(texts));

    // Other empty endings are no error yet: after earlier calls have run, an empty reply may
    // simply close the turn.
    if (reply.text.empty() && reply.toolCalls.empty()) {
      if (reply.finish == "refusal") {
        throw EmptyAnswerError(
            "Модель отказалась отвечать (refusal) — ничего не записано. Реплика ждёт повтора; можно переформулировать.");
      }
      if (reply.finish == "length") {
        throw EmptyAnswerError("Модель потратила весь лимит ответа (" + std::to_string(spentTokens(reply, request.body)) +
                        " токенов) на размышления и ничего не ответила — ничего не записано. Реплика ждёт повтора; "
                        "можно поставить «Размышления модели: мало» в Настройки → ИИ.");
      }
    }
    auto& messages = request.body["messages"];
    const bool broken_call =
        std::any_of(reply.toolCalls.begin(), reply.toolCalls.end(), [](const ToolCall& c) { return c.parseError; });
    // Nothing of a cut answer runs, not even its intact calls, since the model is asked to repeat
    // them. The text goes back without tool_calls, so no results are owed for them; the retry
    // takes up one of the rounds.
    if (reply.finish == "length" && broken_call) {
      messages.push_back({{"role", "assistant"}, {"content", reply.text.empty() ? "(ответ оборван)" : reply.text}});
      messages.push_back({{"role", "user"}, {"content", kCutShort}});
      continue;
    }
    if (reply.toolCalls.empty()) {
      answered = true;
      break;
    }

    messages.push_back(assistantMessage(reply));
    bool problem = false;
    bool read = false;
    for (size_t position = 0; position < reply.toolCalls.size(); ++position) {
      const ToolCall& tool_call = reply.toolCalls[position];
      if (callbacks.onTool) {
        callbacks.onTool({{"round", round}, {"id", tool_call.id}, {"name", tool_call.name}, {"state", "start"}});
      }
      DispatchedCall done;
      if (auto refusal = callRefusal(position, calls_run)) {
        // Every call is answered, or the gateway refuses the next request; this one never ran.
        done.result = {*refusal, true, Json::object()};
        done.problem = true;
      } else {
        ++calls_run;
        done = dispatchToolCall(tool_call, tools);
      }
      problem = problem || done.problem;
      read = read || done.read;
      result.add(tool_call.name, done.result);
      // A search costs money of its own; the turn's cost includes it.
      if (const Json& spent = done.result.extra.value("cost", Json()); spent.is_number()) cost += spent.get<double>();
      messages.push_back({{"role", "tool"}, {"tool_call_id", tool_call.id}, {"content", done.result.content}});
      if (callbacks.onTool) {
        callbacks.onTool({{"round", round},
                          {"id", tool_call.id},
                          {"name", tool_call.name},
                          {"state", "done"},
                          {"failed", done.result.failed}});
      }
      const bool wrote = tool_call.name == "record_events" || tool_call.name == "fix_events";
      if (wrote && callbacks.onSaved) callbacks.onSaved(result.saved().get<Rows>());
    }
    // Text beside calls that all succeeded counts as the final answer and saves a request. After a
    // failure or a read the model has to see the results first, so the loop goes on.
    if (!problem && !read && !reply.text.empty()) {
      answered = true;
      break;
    }
  }
  // Also reached when the last round had text, if one of its calls failed or read something.
  if (!answered) {
    throw EmptyAnswerError("Модель " + std::to_string(kTurnRounds) +
                           " раз подряд вызывала инструменты и так и не ответила. Реплика ждёт повтора; уже записанное "
                           "по ней второй раз не запишется.");
  }
  if (calls_run == 0 && joinTexts(texts).empty()) {
    throw EmptyAnswerError("Модель ответила пустым сообщением — ничего не записано. Реплика ждёт повтора.");
  }

  markAttachmentsRecognized(repo, request, result);
  const std::string answer = joinTexts(texts);
  Json usage = Json::object();
  // chatView reads searches and dest back from the stored usage to draw the chips under the
  // answer, so the key names must agree.
  if (!result.searches().empty()) usage["searches"] = result.searches();
  const Json dest = result.destinations();
  if (!dest.empty()) usage["dest"] = dest;
  const std::string assistant_id = addMessage(
      repo, "assistant", answer.empty() ? "(записано)" : answer,
      {{"model", request.model}, {"cost", cost}, {"usage", usage.empty() ? Json() : usage}});

  Json out = result.toJson();
  out["userId"] = request.anchor;
  out["assistantId"] = assistant_id;
  // The caller gets the bare text, empty when the stored message holds «(записано)»; chatView
  // hides that wording by comparing the exact string.
  out["text"] = answer;
  out["cost"] = cost;
  return out;
}

}  // namespace velun
