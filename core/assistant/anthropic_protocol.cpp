/*
 * Sends a model call to the Messages API as a streamed POST and folds the answer into a
 * ModelReply. callAnthropic converts the body, then feeds the response chunks through an SseReader
 * into a MessageStream, which rebuilds the message block by block and passes text and tool pieces
 * to the callbacks. After a stream ends without failure, addUsage and collect add its tokens, tool
 * calls and sources to the reply. A paused answer goes back as an assistant message and is
 * continued by another request, with a new MessageStream writing into the same reply.
 */
#include <algorithm>
#include <map>

#include "core/assistant/ai_errors.hpp"
#include "core/assistant/anthropic_request.hpp"
#include "core/assistant/model_protocols.hpp"
#include "core/common/text.hpp"
#include "core/net/http_client.hpp"
#include "core/net/sse_reader.hpp"

namespace velun {
namespace {

// The first request plus at most three continuations after pause_turn. If the fourth pauses too,
// the reply is returned as it stands, with finish "pause".
constexpr int kRequestsPerCall = 4;

std::vector<HttpHeader> anthropicHeaders(const std::string& key) {
  return {{"X-Api-Key", key},
          {"anthropic-version", "2023-06-01"},
          {"anthropic-dangerous-direct-browser-access", "true"},
          {"Content-Type", "application/json"}};
}

std::string failureMessage(std::optional<int> status, const std::string& text) {
  return gatewayAnsweredText(status, text);
}

// Turns the API's stop reasons into the names reply.finish uses, so max_tokens becomes length. A
// reason outside the table passes through unchanged, and an empty one stays empty.
std::string mapStopReason(const std::string& reason) {
  static const std::map<std::string, std::string> kFinish = {{"end_turn", "stop"},       {"stop_sequence", "stop"},
                                                             {"tool_use", "tool_calls"}, {"max_tokens", "length"},
                                                             {"refusal", "refusal"},     {"pause_turn", "pause"}};
  auto found = kFinish.find(reason);
  return found == kFinish.end() ? reason : found->second;
}

// A count that is absent, null or not an integer reads as 0, so addUsage can sum fields the
// gateway left out.
long long tokens(const Json& usage, const char* key) {
  return usage.contains(key) && usage[key].is_number_integer() ? usage[key].get<long long>() : 0;
}

// Rebuilds the final message from the stream's events, the way the Messages API describes it.
class MessageStream {
 public:
  // tool_offset is the number of tool calls the reply already holds, so positions run on across
  // requests: with two calls collected, the first tool_use block here gets position 2. The reply
  // and the callbacks are held by reference and must outlive this object.
  MessageStream(ModelReply& reply, const StreamCallbacks& callbacks, size_t tool_offset)
      : reply_(reply), callbacks_(callbacks), tool_index_(tool_offset) {}

  // Expects events in stream order. Block events and message_delta are ignored until message_start
  // has come, because their handlers need the content array it creates. Types not named here are
  // skipped.
  void event(const SseEvent& event) {
    Json data = readModelJson(event.data);
    // Both limits count this stream alone. An event too large for the bytes left is not kept,
    // though a later, smaller one still can be; kept or not, it is handled below. Malformed events
    // are kept too, since this comes before the check.
    if (raw_kept_ < AnswerLimits::kRawLines && raw_bytes_ + event.data.size() <= AnswerLimits::kRawBytes) {
      reply_.raw.push_back(event.data);
      ++raw_kept_;
      raw_bytes_ += event.data.size();
    }
    if (data.is_discarded() || !data.is_object()) {
      reply_.bad.push_back(event.data);
      return;
    }
    // The type inside the JSON wins; the SSE event name serves only when the data has none.
    const std::string type = data.value("type", event.name);
    if (type == "message_start" && data.contains("message") && data["message"].is_object()) {
      message_ = data["message"];
      message_["content"] = Json::array();
      started_ = true;
    } else if (type == "content_block_start" && started_) {
      blockStart(data);
    } else if (type == "content_block_delta" && started_) {
      blockDelta(data);
    } else if (type == "content_block_stop" && started_) {
      blockStop(data);
    } else if (type == "message_delta" && started_) {
      messageDelta(data);
    } else if (type == "error") {
      // An error event does not stop the reading. Its text is held until the stream ends, when
      // callAnthropic throws it; a later error event replaces it.
      failure_ = gatewayErrorText(event.data);
    }
  }

  [[nodiscard]] const std::optional<std::string>& failure() const { return failure_; }
  [[nodiscard]] bool started() const { return started_; }
  [[nodiscard]] const Json& message() const { return message_; }
  [[nodiscard]] const std::map<size_t, std::string>& argsText() const { return args_text_; }

 private:
  // A block's number is valid only next to the blocks seen so far: the one after them for a start, one of
  // them for the rest. Anything else would have the list grow to a number the gateway picked.
  size_t blockIndex(const Json& data, bool starting) const {
    // With three blocks present a start must carry 3, and a delta or stop 0, 1 or 2. A missing
    // number means the next block for a start and block 0 for the rest, which is refused while
    // there are no blocks. A block's number therefore equals its place in content, and collect
    // relies on that.
    const size_t count = message_["content"].size();
    const Json index = data.value("index", Json(starting ? count : 0));
    bool valid = false;
    if (index.is_number_unsigned() || (index.is_number_integer() && index.get<long long>() >= 0)) {
      const auto number = index.get<unsigned long long>();
      valid = starting ? number == count : number < count;
    }
    if (!valid) throwUnreadable("блок ответа с номером " + utf8Prefix(index.dump(), 30) + " не по порядку");
    return index.get<size_t>();
  }

  // The pointer leads into the content array and holds only until the next push_back there, so it
  // must not be kept between events.
  Json* block(const Json& data) { return &message_["content"][blockIndex(data, false)]; }

  // The piece is counted against the budget before the string grows. A missing or non-string value
  // is first replaced by an empty string, because get_ref throws on any other type.
  void appendTo(Json& target, const char* key, const std::string& piece) {
    budget_.hold(piece.size());
    if (!target.contains(key) || !target[key].is_string()) target[key] = "";
    target[key].get_ref<std::string&>() += piece;
  }

  void blockStart(const Json& data) {
    Json content_block = data.value("content_block", Json::object());
    const size_t index = blockIndex(data, true);
    // The index equals the number of blocks already present, so this caps the length of the list
    // as well.
    if (index >= AnswerLimits::kBlocks) throwUnreadable("больше 1024 блоков в ответе");
    budget_.hold(data.dump().size());
    message_["content"].push_back(content_block);
    // Positions are given out in block order, the order in which collect later appends to
    // reply.toolCalls, so a streamed position matches the final call. This first delta carries the
    // id and name; later ones leave both empty and carry argument text.
    if (content_block.value("type", "") == "tool_use") {
      tool_positions_[index] = tool_index_++;
      if (callbacks_.onToolCall) {
        callbacks_.onToolCall(
            ToolCallDelta{tool_positions_[index], content_block.value("id", ""), content_block.value("name", ""), ""});
      }
    }
  }

  void blockDelta(const Json& data) {
    Json* target = block(data);
    if (!data.contains("delta") || !data["delta"].is_object()) return;
    const Json& delta = data["delta"];
    const std::string type = delta.value("type", "");
    const size_t index = blockIndex(data, false);
    if (type == "text_delta") {
      const std::string piece = delta.value("text", "");
      // reply_.text grows through all requests of the call, so this limit covers them together,
      // whereas budget_ belongs to one stream.
      if (reply_.text.size() + piece.size() > AnswerLimits::kTextBytes) throwUnreadable("текст ответа длиннее 2 МБ");
      appendTo(*target, "text", piece);
      if (!piece.empty()) {
        reply_.text += piece;
        if (callbacks_.onText) callbacks_.onText(piece, reply_.text);
      }
    } else if (type == "input_json_delta") {
      // Argument JSON comes in fragments that need not parse alone, such as {"a": followed by 1},
      // so they are joined as text and parsed only once the block stops or in collect.
      const std::string piece = delta.value("partial_json", "");
      budget_.hold(piece.size());
      std::string& args = args_text_[index];
      if (args.size() + piece.size() > AnswerLimits::kArgsBytes) throwUnreadable("аргументы вызова длиннее 1 МБ");
      args += piece;
      auto position = tool_positions_.find(index);
      if (position != tool_positions_.end() && callbacks_.onToolCall && !piece.empty()) {
        callbacks_.onToolCall(ToolCallDelta{position->second, "", "", piece});
      }
    } else if (type == "citations_delta" && delta.contains("citation")) {
      if (!target->contains("citations") || !(*target)["citations"].is_array()) (*target)["citations"] = Json::array();
      budget_.hold(delta["citation"].dump().size());
      (*target)["citations"].push_back(delta["citation"]);
    } else if (type == "thinking_delta") {
      appendTo(*target, "thinking", delta.value("thinking", ""));
    } else if (type == "signature_delta") {
      // A signature is set, not appended as thinking text is, so a later one replaces an earlier
      // one.
      const std::string signature = delta.value("signature", "");
      budget_.hold(signature.size());
      (*target)["signature"] = signature;
    }
  }

  void blockStop(const Json& data) {
    Json* target = block(data);
    const size_t index = blockIndex(data, false);
    auto text = args_text_.find(index);
    if (text == args_text_.end() || text->second.empty()) return;
    // Fills the block's input so that a message sent back after a pause holds the arguments. Text
    // that does not parse becomes an empty object here, while collect still reads the joined text
    // itself. With no streamed text the input from the block's start stays.
    Json input = readModelJson(text->second);
    (*target)["input"] = input.is_discarded() ? Json::object() : input;
  }

  void messageDelta(const Json& data) {
    if (data.contains("delta") && data["delta"].is_object()) {
      for (const char* key : {"stop_reason", "stop_sequence"}) {
        if (data["delta"].contains(key)) message_[key] = data["delta"][key];
      }
    }
    if (data.contains("usage") && data["usage"].is_object()) {
      if (!message_.contains("usage") || !message_["usage"].is_object()) message_["usage"] = Json::object();
      // Counts in message_delta are running totals, so they replace the earlier ones:
      // output_tokens of 1 at the start and 40 here give 40, not 41. A null or absent count leaves
      // the value from message_start.
      for (const auto& [key, value] : data["usage"].items()) {
        if (!value.is_null()) message_["usage"][key] = value;
      }
    }
  }

  ModelReply& reply_;
  const StreamCallbacks& callbacks_;
  Json message_ = Json::object();
  bool started_ = false;
  size_t raw_kept_ = 0;
  size_t raw_bytes_ = 0;
  AnswerBudget budget_;
  size_t tool_index_;
  std::map<size_t, size_t> tool_positions_;  // block index → position among the reply's tool calls
  std::map<size_t, std::string> args_text_;
  std::optional<std::string> failure_;
};

// Needs the integer fields callAnthropic sets up, since get throws on null. The API's input_tokens
// leaves cached tokens out, so 100 input, 800 read from cache and 50 written to it give 950 prompt
// tokens, with 800 and 50 also shown in the details. Runs once per request, so a continued answer
// adds up.
void addUsage(Json& usage, const Json& message_usage) {
  if (!message_usage.is_object()) return;
  const long long cache_read = tokens(message_usage, "cache_read_input_tokens");
  const long long cache_creation = tokens(message_usage, "cache_creation_input_tokens");
  usage["prompt_tokens"] = usage["prompt_tokens"].get<long long>() + tokens(message_usage, "input_tokens") +
                           cache_read + cache_creation;
  usage["completion_tokens"] = usage["completion_tokens"].get<long long>() + tokens(message_usage, "output_tokens");
  Json& details = usage["prompt_tokens_details"];
  details["cached_tokens"] = details["cached_tokens"].get<long long>() + cache_read;
  details["cache_creation_tokens"] = details["cache_creation_tokens"].get<long long>() + cache_creation;
}

void addSource(std::vector<std::string>& sources, const Json& item) {
  if (!item.is_object() || !item.contains("url") || !item["url"].is_string()) return;
  const std::string url = item["url"].get<std::string>();
  // Sources stay in the order first seen. The list belongs to the reply, so a page found again in
  // a continuation is not repeated.
  if (std::find(sources.begin(), sources.end(), url) == sources.end()) sources.push_back(url);
}

// Tool calls and sources of one final message.
void collect(ModelReply& reply, const MessageStream& stream) {
  // Call only once started() is true: a const Json must already have the key that operator[] asks
  // for.
  const Json& content = stream.message()["content"];
  for (size_t index = 0; index < content.size(); ++index) {
    const Json& block = content[index];
    const std::string type = block.value("type", "");
    if (type == "tool_use") {
      ToolCall call;
      call.id = block.value("id", "");
      call.name = block.value("name", "");
      // The streamed text is the call, whether or not its block was closed.
      auto text = stream.argsText().find(index);
      if (text != stream.argsText().end() && !text->second.empty()) {
        call.rawArgs = text->second;
        parseToolArgs(call);
      } else {
        // No argument text was streamed, so the input given at the block's start is the call, or
        // an empty object if that is not an object.
        call.args = block.contains("input") && block["input"].is_object() ? block["input"] : Json::object();
        call.rawArgs = call.args.dump();
      }
      reply.toolCalls.push_back(std::move(call));
    } else if (type == "web_search_tool_result" && block.contains("content") && block["content"].is_array()) {
      for (const Json& item : block["content"]) addSource(reply.sources, item);
    } else if (type == "text" && block.contains("citations") && block["citations"].is_array()) {
      for (const Json& citation : block["citations"]) addSource(reply.sources, citation);
    }
  }
}

}  // namespace

ModelReply callAnthropic(const ModelCall& call, const OrderedJson& body, CallStart started) {
  OrderedJson request = toAnthropicRequest(body);  // an audio refusal happens here, before anything is sent
  request["stream"] = true;

  HttpRequest http;
  http.method = "POST";
  http.url = anthropicBaseUrl(call.connection.baseUrl) + "/v1/messages";
  http.headers = anthropicHeaders(call.connection.apiKey);
  http.retries = 1;

  ModelReply reply;
  reply.usage = Json{{"prompt_tokens", 0},
                     {"completion_tokens", 0},
                     {"total_tokens", 0},
                     {"prompt_tokens_details", {{"cached_tokens", 0}, {"cache_creation_tokens", 0}}}};
  for (int request_no = 1;; ++request_no) {
    http.body = request.dump();
    MessageStream stream(reply, call.callbacks, reply.toolCalls.size());
    SseReader reader;
    std::string head;
    auto on_event = [&](const SseEvent& event) { stream.event(event); };
    HttpResponse response;
    try {
      response = HttpClient().stream(
          http,
          [&](std::string_view chunk) {
            keepStart(head, chunk);
            reader.feed(chunk, on_event);
          },
          call.cancel);
      reader.finish(on_event);
    } catch (const StreamLimitError& error) {
      unreadableStream(error, reply, started);
    } catch (const HttpError& error) {
      // No answer at all: the gateway said nothing, so the message says what happened instead.
      throw ModelRequestError(error.what(), std::nullopt, reply.raw, reply.text, msSince(started));
    }
    // The checks go from the outside in: the HTTP status, an error event within a successful
    // response, then a stream that never began a message. Past them message() is sure to have its
    // content array.
    if (!response.ok()) {
      std::vector<std::string> raw = reply.raw;
      raw.push_back(response.body);
      throw ModelRequestError(failureMessage(response.status, gatewayErrorText(response.body)), response.status, raw,
                              reply.text, msSince(started));
    }
    if (stream.failure()) {
      throw ModelRequestError(failureMessage(std::nullopt, *stream.failure()), std::nullopt, reply.raw, reply.text,
                              msSince(started));
    }
    // The start of the body, kept in head as chunks came, lets the message quote what arrived in
    // place of a stream.
    if (!stream.started()) {
      const std::string what = head.empty() ? std::string("Шлюз ответил: поток ответа пуст")
                                            : "Шлюз прислал не поток ответа модели: «" + bodyStart(head) + "»";
      throw ModelRequestError(what, std::nullopt, reply.raw, reply.text, msSince(started));
    }
    const Json& message = stream.message();
    addUsage(reply.usage, message.value("usage", Json()));
    collect(reply, stream);
    const std::string stop = message.contains("stop_reason") && message["stop_reason"].is_string()
                                 ? message["stop_reason"].get<std::string>()
                                 : "";
    reply.finish = mapStopReason(stop);
    // Only pause_turn leads to another request; the content so far is appended to the messages for
    // the model to go on from. finish was set just above on each pass, so the last request decides
    // it.
    if (stop != "pause_turn" || request_no >= kRequestsPerCall) break;
    request["messages"].push_back(OrderedJson{{"role", "assistant"}, {"content", OrderedJson(message["content"])}});
  }
  // Summed after the loop to cover all requests. Cached tokens are already part of prompt_tokens
  // and are not added again.
  reply.usage["total_tokens"] =
      reply.usage["prompt_tokens"].get<long long>() + reply.usage["completion_tokens"].get<long long>();
  reply.ms = msSince(started);
  return reply;
}

}  // namespace velun
