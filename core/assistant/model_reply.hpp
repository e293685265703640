#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/errors.hpp"
#include "core/common/json.hpp"

namespace velun {

class CancelToken;

/// One tool call of an answer.
struct ToolCall {
  std::string id;
  std::string name;
  std::string rawArgs;                    // the argument JSON text as the model sent it
  Json args = Json::object();             // parsed; {} when the text is empty or does not parse
  std::optional<std::string> parseError;  // why the text did not parse
  bool fromText = false;                  // found in the answer text rather than sent as a call
};

/// A piece of a tool call as it streams in: its position, and whichever of id, name and argument text came.
struct ToolCallDelta {
  size_t index = 0;
  std::string id;
  std::string name;
  std::string argsPiece;
};

/// The normalised result of one model call, whatever protocol was on the wire.
struct ModelReply {
  std::string text;
  std::vector<ToolCall> toolCalls;
  Json usage;  // chat-completions usage object; null when the gateway sent none
  std::string finish;
  std::vector<std::string> raw;  // stream lines or events, for the stream log
  std::vector<std::string> bad;  // stream lines that did not parse
  long long ms = 0;
  std::vector<std::string> sources;  // web-search and citation addresses (Anthropic protocol)
};

[[nodiscard]] Json toJson(const ToolCall& call);
[[nodiscard]] Json toJson(const ModelReply& reply);

/// A model call that failed. Besides the Russian message it keeps what the stream log needs.
class ModelRequestError : public UserError {
 public:
  ModelRequestError(const std::string& message, std::optional<int> http_status, std::vector<std::string> raw_lines,
                    std::string streamed_text, long long elapsed_ms)
      : UserError(message), status(http_status), raw(std::move(raw_lines)), text(std::move(streamed_text)),
        ms(elapsed_ms) {}

  std::optional<int> status;
  std::vector<std::string> raw;
  std::string text;  // text streamed before the failure
  long long ms = 0;
  /// The gateway answered, but with something no reader may hold: the fault is in the answer, not the
  /// connection, so asking again the same way is likely to fail the same way.
  bool unreadable = false;
};

/// How much one model call's answer may hold; past any of these the answer is unreadable and the call
/// fails. The longest honest answer (a long reply, a meal list in one call) stays far below; the stream's
/// lines and events have their own bound (kStreamLineBytes).
struct AnswerLimits {
  static constexpr size_t kTextBytes = 2 * 1024 * 1024;  // the answer's text
  static constexpr size_t kArgsBytes = 1024 * 1024;      // one tool call's argument text
  static constexpr size_t kHeldBytes = 8 * 1024 * 1024;  // everything kept: text, arguments, thinking, citations
  static constexpr size_t kBlocks = 1024;                // content blocks or tool calls of one answer
  static constexpr size_t kRawLines = 400;               // stream lines kept for the stream log …
  static constexpr size_t kRawBytes = 1024 * 1024;       // … and their bytes
};

/// Throws the ModelRequestError of an answer no reader may hold: "ответ модели не прочитан: <why>".
[[noreturn]] void throwUnreadable(const std::string& why);

/// Counts what a call's answer keeps against AnswerLimits::kHeldBytes.
class AnswerBudget {
 public:
  void hold(size_t bytes);

 private:
  size_t held_ = 0;
};

/// Where the answer goes while it streams.
struct StreamCallbacks {
  std::function<void(std::string_view delta, const std::string& full_text)> onText;
  std::function<void(const ToolCallDelta& delta)> onToolCall;
};

/// The gateway to talk to.
struct AiConnection {
  std::string baseUrl;
  std::string apiKey;
  std::string protocol;  // "openai" or "anthropic"
};

/// One call: the connection, the neutral (chat-completions shaped) body, the callbacks, a cancel token.
struct ModelCall {
  AiConnection connection;
  OrderedJson body;  // key order kept: tool schemas reach the model as written
  StreamCallbacks callbacks;
  const CancelToken* cancel = nullptr;
};

/// Parses a tool call's argument text into `args` / `parseError`. Throws ModelRequestError when the text
/// breaks the reading limits: such an answer fails the whole turn.
void parseToolArgs(ToolCall& call);

/// JSON out of a model answer (a stream event, a chunk, tool arguments): discarded when malformed, which
/// the protocols tolerate; ModelRequestError when it breaks the depth or size limit, is not UTF-8 or holds
/// a number past the double range, which ends the call.
[[nodiscard]] Json readModelJson(std::string_view text);
[[nodiscard]] OrderedJson readModelOrderedJson(std::string_view text);

}  // namespace velun
