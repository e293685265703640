/*
 * Sends one chat request as a streamed POST and assembles the server-sent chunks into a
 * ModelReply. callOpenAiCompatible passes each network piece to a LineSplitter, whose lines go to
 * OpenAiStream; that object writes text, usage and raw lines straight into the reply, while tool
 * calls stay in its own map until finish() parses them. Because the reply fills as the stream
 * runs, an error midway can still carry the raw lines and text received so far. Failures caught
 * here leave as ModelRequestError, and those that came as StreamLimitError are marked unreadable,
 * which failureCountsAgainstReplies later looks at.
 */
#include <map>
#include <optional>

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
  std::optional<std::string> badArgs;  // why the arguments came as neither text nor an object
};

class OpenAiStream {
 public:
  OpenAiStream(ModelReply& reply, const StreamCallbacks& callbacks) : reply_(reply), callbacks_(callbacks) {}

  void line(std::string_view text) {
    const std::string line = trim(text);
    if (line.empty()) return;
    // Both caps must hold. A line that would overflow the byte cap is skipped while a shorter
    // later one may still fit, so the raw lines can have gaps; parsing below goes on either way.
    if (raw_kept_ < AnswerLimits::kRawLines && raw_bytes_ + line.size() <= AnswerLimits::kRawBytes) {
      reply_.raw.push_back(line);
      ++raw_kept_;
      raw_bytes_ += line.size();
    }
    if (line.rfind("data:", 0) != 0) return;
    const std::string payload = trim(std::string_view(line).substr(5));
    // The end mark does not set read_, so a stream holding nothing else is still refused by
    // callOpenAiCompatible.
    if (payload == "[DONE]") return;
    Json chunk = readModelJson(payload);
    if (chunk.is_discarded() || !chunk.is_object()) {
      if (reply_.bad.size() < AnswerLimits::kRawLines) reply_.bad.push_back(utf8Prefix(line, 2000));
      return;
    }
    // Set before the chunk's fields are looked at: a JSON object without choices counts as read
    // too.
    read_ = true;
    this->chunk(chunk);
  }

  /// Whether any line was a chunk at all.
  [[nodiscard]] bool read() const { return read_; }

  // Run it once, after the last line: it appends to the reply, and arguments are complete only
  // then. The map iterates by key, so calls come out in index order whatever order their pieces
  // came in.
  void finish() {
    for (auto& [index, pending] : calls_) {
      ToolCall call;
      call.id = pending.id;
      call.name = pending.name;
      call.rawArgs = pending.args;
      parseToolArgs(call);
      // Assigned after parseToolArgs so that this reason replaces whatever parsing the remaining
      // text gave.
      if (pending.badArgs) call.parseError = *pending.badArgs;
      reply_.toolCalls.push_back(std::move(call));
    }
  }

 private:
  void chunk(const Json& chunk) {
    // Read before the choices check, because with include_usage the figures come in a last chunk
    // whose choices array is empty.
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
      // Tested before appending, so the partial text carried by the error stays within the limit.
      if (reply_.text.size() + piece.size() > AnswerLimits::kTextBytes) throwUnreadable("текст ответа длиннее 2 МБ");
      // One budget is charged for both text and tool arguments, on top of the separate limit each
      // has.
      budget_.hold(piece.size());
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
    delta.index = callIndex(piece);
    // Creates the entry when the index equals the map's size. callIndex lets no larger number
    // through, so the keys run from 0 without gaps.
    PendingCall& call = calls_[delta.index];
    // An id or name replaces the earlier one and is kept when later pieces omit it; only the
    // arguments are joined. Pieces {"a" and :1} under one index become {"a":1}.
    if (piece.contains("id") && piece["id"].is_string()) call.id = delta.id = piece["id"].get<std::string>();
    if (piece.contains("function") && piece["function"].is_object()) {
      const Json& function = piece["function"];
      if (function.contains("name") && function["name"].is_string()) {
        call.name = delta.name = function["name"].get<std::string>();
      }
      // A missing field reads as null, so absent and null arguments both add an empty piece and
      // are no error.
      const Json arguments = function.value("arguments", Json());
      if (arguments.is_string()) {
        delta.argsPiece = arguments.get<std::string>();
      } else if (arguments.is_object()) {
        // Some gateways send the arguments as the object itself rather than its text: the same call.
        delta.argsPiece = arguments.dump();
      } else if (!arguments.is_null()) {
        call.badArgs = "arguments — " + std::string(arguments.type_name()) + ", а нужна строка JSON";
      }
      if (call.args.size() + delta.argsPiece.size() > AnswerLimits::kArgsBytes) {
        throwUnreadable("аргументы вызова длиннее 1 МБ");
      }
      budget_.hold(delta.argsPiece.size());
      call.args += delta.argsPiece;
    }
    // Called for a piece without a function too; the delta holds just what this piece brought, not
    // the merged call.
    if (callbacks_.onToolCall) callbacks_.onToolCall(delta);
  }

  // A call's number is valid only next to the calls seen so far (one of them, or the one after): the
  // gateway cannot have the answer hold calls it never sent.
  size_t callIndex(const Json& piece) const {
    // A piece without an index belongs to call 0, so several such pieces merge into one call.
    const Json index = piece.value("index", Json(0));
    if (index.is_number_unsigned() || (index.is_number_integer() && index.get<long long>() >= 0)) {
      const auto number = index.get<unsigned long long>();
      // With calls 0 and 1 seen, the size is 2: numbers 0 to 2 pass, 2 opening a new call, and 3
      // is refused.
      if (number <= calls_.size()) {
        if (number == calls_.size() && calls_.size() >= AnswerLimits::kBlocks) {
          throwUnreadable("больше 1024 вызовов инструментов в ответе");
        }
        return static_cast<size_t>(number);
      }
    }
    throwUnreadable("вызов инструмента с номером " + utf8Prefix(index.dump(), 30) + " не по порядку");
  }

  // Both references are borrowed: the reply and the callbacks must outlive the stream.
  ModelReply& reply_;
  const StreamCallbacks& callbacks_;
  std::map<size_t, PendingCall> calls_;
  AnswerBudget budget_;
  size_t raw_kept_ = 0;
  size_t raw_bytes_ = 0;
  bool read_ = false;
};

}  // namespace

// Collects the first 400 bytes across chunks: with 390 held and 50 arriving, 10 are added. It
// works on raw bytes before line splitting, so an answer that is no event stream can still be
// quoted.
void keepStart(std::string& head, std::string_view chunk) {
  constexpr size_t kHeadBytes = 400;
  if (head.size() < kHeadBytes) head.append(chunk.substr(0, kHeadBytes - head.size()));
}

std::string bodyStart(const std::string& head) {
  std::string line = utf8Prefix(head, 100);
  for (char& c : line) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return trim(line);
}

// Does not return. It copies what the reply holds so far into the error, and the unreadable flag
// separates an answer that broke a limit from a network failure.
void unreadableStream(const std::exception& limit, const ModelReply& reply, CallStart started) {
  ModelRequestError error(std::string("ответ модели не прочитан: ") + limit.what(), std::nullopt, reply.raw, reply.text,
                          msSince(started));
  error.unreadable = true;
  throw error;
}

long long msSince(CallStart started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

ModelReply callOpenAiCompatible(const ModelCall& call, const OrderedJson& body, CallStart started) {
  // Works on a copy, so the caller's body stays as it was; the two stream fields overwrite any it
  // already had.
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
  std::string head;
  auto on_line = [&](std::string_view line) { stream.line(line); };
  HttpResponse response;
  try {
    response = HttpClient().stream(
        request,
        [&](std::string_view chunk) {
          keepStart(head, chunk);
          lines.feed(chunk, on_line);
        },
        call.cancel);
    if (response.ok()) lines.finish(on_line);
  } catch (const StreamLimitError& error) {
    unreadableStream(error, reply, started);
  } catch (const HttpError& error) {
    throw ModelRequestError(error.what(), std::nullopt, reply.raw, reply.text, msSince(started));
  }
  if (!response.ok()) {
    // The gateway's message, not its JSON: this text reaches the person.
    throw ModelRequestError(gatewayAnsweredText(response.status, gatewayErrorText(response.body)),
                            response.status, {response.body}, "", msSince(started));
  }
  if (!stream.read()) {
    // A captive portal's page or a proxy's answer: nothing in it was the model's.
    throw ModelRequestError(head.empty() ? std::string("Шлюз ответил: поток ответа пуст")
                                         : "Шлюз прислал не поток ответа модели: «" + bodyStart(head) + "»",
                            std::nullopt, reply.raw, "", msSince(started));
  }
  // Tool calls enter the reply only here, so an answer that failed above never hands over
  // half-received ones.
  stream.finish();
  reply.ms = msSince(started);
  return reply;
}

}  // namespace velun
