#include <map>

#include "core/assistant/ai_errors.hpp"
#include "core/assistant/connection_settings.hpp"
#include "core/assistant/model_protocols.hpp"
#include "core/common/text.hpp"
#include "core/net/http_client.hpp"
#include "core/net/sse_reader.hpp"

namespace velun {
namespace {

// A tool call as its pieces arrive, merged by position.
struct PendingCall {
  std::string id;
  std::string name;
  std::string args;
};

class OpenAiStream {
 public:
  OpenAiStream(ModelReply& reply, const StreamCallbacks& callbacks) : reply_(reply), callbacks_(callbacks) {}

  void line(std::string_view text) {
    const std::string line = trim(text);
    if (line.empty()) return;
    reply_.raw.push_back(line);
    if (line.rfind("data:", 0) != 0) return;
    const std::string payload = trim(std::string_view(line).substr(5));
    if (payload == "[DONE]") return;
    Json chunk = readModelJson(payload);
    if (chunk.is_discarded() || !chunk.is_object()) {
      reply_.bad.push_back(line);
      return;
    }
    this->chunk(chunk);
  }

  void finish() {
    for (auto& [index, pending] : calls_) {
      ToolCall call;
      call.id = pending.id;
      call.name = pending.name;
      call.rawArgs = pending.args;
      parseToolArgs(call);
      reply_.toolCalls.push_back(std::move(call));
    }
  }

 private:
  void chunk(const Json& chunk) {
    if (chunk.contains("usage") && chunk["usage"].is_object()) reply_.usage = chunk["usage"];
    if (!chunk.contains("choices") || !chunk["choices"].is_array() || chunk["choices"].empty()) return;
    const Json& choice = chunk["choices"][0];
    if (!choice.is_object()) return;
    if (choice.contains("finish_reason") && choice["finish_reason"].is_string()) {
      reply_.finish = choice["finish_reason"].get<std::string>();
    }
    if (!choice.contains("delta") || !choice["delta"].is_object()) return;
    const Json& delta = choice["delta"];
    if (delta.contains("content") && delta["content"].is_string()) {
      const std::string piece = delta["content"].get<std::string>();
      if (!piece.empty()) {
        reply_.text += piece;
        if (callbacks_.onText) callbacks_.onText(piece, reply_.text);
      }
    }
    if (delta.contains("tool_calls") && delta["tool_calls"].is_array()) {
      for (const Json& piece : delta["tool_calls"]) toolPiece(piece);
    }
  }

  void toolPiece(const Json& piece) {
    if (!piece.is_object()) return;
    ToolCallDelta delta;
    delta.index = piece.contains("index") && piece["index"].is_number_unsigned() ? piece["index"].get<size_t>() : 0;
    PendingCall& call = calls_[delta.index];
    if (piece.contains("id") && piece["id"].is_string()) call.id = delta.id = piece["id"].get<std::string>();
    if (piece.contains("function") && piece["function"].is_object()) {
      const Json& function = piece["function"];
      if (function.contains("name") && function["name"].is_string()) {
        call.name = delta.name = function["name"].get<std::string>();
      }
      if (function.contains("arguments") && function["arguments"].is_string()) {
        delta.argsPiece = function["arguments"].get<std::string>();
        call.args += delta.argsPiece;
      }
    }
    if (callbacks_.onToolCall) callbacks_.onToolCall(delta);
  }

  ModelReply& reply_;
  const StreamCallbacks& callbacks_;
  std::map<size_t, PendingCall> calls_;
};

}  // namespace

long long msSince(CallStart started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

ModelReply callOpenAiCompatible(const ModelCall& call, const OrderedJson& body, CallStart started) {
  OrderedJson wire = body;
  wire["stream"] = true;
  wire["stream_options"] = OrderedJson{{"include_usage", true}};
  HttpRequest request;
  request.method = "POST";
  request.url = trimBaseUrl(call.connection.baseUrl) + "/chat/completions";
  request.headers = {{"Authorization", "Bearer " + call.connection.apiKey}, {"Content-Type", "application/json"}};
  request.body = wire.dump();

  ModelReply reply;
  OpenAiStream stream(reply, call.callbacks);
  LineSplitter lines;
  auto on_line = [&](std::string_view line) { stream.line(line); };
  HttpResponse response;
  try {
    response = HttpClient().stream(request, [&](std::string_view chunk) { lines.feed(chunk, on_line); }, call.cancel);
  } catch (const HttpError& error) {
    throw ModelRequestError(error.what(), std::nullopt, reply.raw, reply.text, msSince(started));
  }
  if (!response.ok()) {
    // The gateway's message, not its JSON: this text reaches the person.
    throw ModelRequestError(gatewayAnsweredText(response.status, gatewayErrorText(response.body)),
                            response.status, {response.body}, "", msSince(started));
  }
  lines.finish(on_line);
  stream.finish();
  reply.ms = msSince(started);
  return reply;
}

}  // namespace velun
