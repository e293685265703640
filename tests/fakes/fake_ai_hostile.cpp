/*
 * Builds the frames of streamed AI answers one at a time, so a test can put them in an order,
 * number or shape of its choosing. The small builders return finished frames as text, and the two
 * answer builders put them between the usual opening and closing frames of their protocol. The
 * result is an object with an `sse` list, which the scripted gateway writes out without checking.
 */
#include "fakes/fake_ai_hostile.hpp"

namespace velun::fakes::hostile {

// Only one copy of the frame is kept; the gateway reads `piece` and `times` and does the repeating
// as it writes.
Json repeated(std::string frame, size_t times) { return Json{{"piece", std::move(frame)}, {"times", times}}; }

// The blank line at the end closes a server-sent event; without it a reader would join this frame
// to the next.
std::string anthropicEvent(const Json& data) {
  return "event: " + data.value("type", "message") + "\ndata: " + data.dump() + "\n\n";
}

Json anthropicAnswer(const std::vector<Json>& frames, const std::string& stop) {
  Json sse = Json::array();
  sse.push_back(anthropicEvent(
      {{"type", "message_start"},
       {"message",
        {{"id", "msg_h"}, {"type", "message"}, {"role", "assistant"}, {"content", Json::array()},
         {"stop_reason", nullptr}, {"usage", {{"input_tokens", 10}, {"output_tokens", 1}}}}}}));
  // Frames go in untouched, so a plain string and an object from repeated() can be mixed in one
  // answer.
  for (const Json& frame : frames) sse.push_back(frame);
  sse.push_back(anthropicEvent({{"type", "message_delta"}, {"delta", {{"stop_reason", stop}}}, {"usage", {{"output_tokens", 5}}}}));
  sse.push_back(anthropicEvent({{"type", "message_stop"}}));
  return Json{{"sse", sse}};
}

// The index is Json rather than a number, so a test can also send a negative, a text or a null.
std::string blockStart(const Json& index, const Json& block) {
  return anthropicEvent({{"type", "content_block_start"}, {"index", index}, {"content_block", block}});
}

std::string textBlockStart(const Json& index) { return blockStart(index, {{"type", "text"}, {"text", ""}}); }

std::string toolBlockStart(const Json& index, const std::string& id, const std::string& name) {
  return blockStart(index, {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", Json::object()}});
}

std::string textDelta(const Json& index, const std::string& text) {
  return anthropicEvent({{"type", "content_block_delta"}, {"index", index}, {"delta", {{"type", "text_delta"}, {"text", text}}}});
}

// The fragment travels as a JSON string, so it need not be valid JSON by itself: `{"a":` is a
// proper first piece.
std::string argsDelta(const Json& index, const std::string& partial_json) {
  return anthropicEvent(
      {{"type", "content_block_delta"}, {"index", index}, {"delta", {{"type", "input_json_delta"}, {"partial_json", partial_json}}}});
}

std::string blockStop(const Json& index) { return anthropicEvent({{"type", "content_block_stop"}, {"index", index}}); }

std::string openAiChunk(const Json& delta) {
  const Json chunk{{"id", "gen-h"}, {"object", "chat.completion.chunk"},
                   {"choices", Json::array({Json{{"index", 0}, {"delta", delta}, {"finish_reason", nullptr}}})}};
  return "data: " + chunk.dump() + "\n\n";
}

// No opening chunk is added here, unlike the Anthropic answer; the finish reason and usage come in
// one last chunk with an empty delta.
Json openAiAnswer(const std::vector<Json>& frames, const std::string& finish) {
  Json sse = Json::array();
  for (const Json& frame : frames) sse.push_back(frame);
  const Json last{{"id", "gen-h"}, {"object", "chat.completion.chunk"},
                  {"choices", Json::array({Json{{"index", 0}, {"delta", Json::object()}, {"finish_reason", finish}}})},
                  {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}}}};
  sse.push_back("data: " + last.dump() + "\n\n");
  sse.push_back("data: [DONE]\n\n");
  return Json{{"sse", sse}};
}

std::string openAiText(const std::string& text) { return openAiChunk({{"content", text}}); }

std::string openAiTool(const Json& index, const std::string& id, const std::string& name, const Json& arguments) {
  Json function{{"arguments", arguments}};
  if (!name.empty()) function["name"] = name;
  Json piece{{"index", index}, {"function", function}};
  // An empty id or name is left out rather than sent as "". This gives the later pieces of a call,
  // which carry only the index and more arguments.
  if (!id.empty()) {
    piece["id"] = id;
    piece["type"] = "function";
  }
  return openAiChunk({{"tool_calls", Json::array({piece})}});
}

// Must run on a finished frame, because dump() throws on bytes that are not UTF-8, while a Json
// string can hold them. The search resumes after the inserted bytes, so a replacement that
// contains the marker is not replaced again.
std::string withBytes(std::string frame, const std::string& marker, const std::string& bytes) {
  for (size_t at = frame.find(marker); at != std::string::npos; at = frame.find(marker, at + bytes.size())) {
    frame.replace(at, marker.size(), bytes);
  }
  return frame;
}

}  // namespace velun::fakes::hostile
