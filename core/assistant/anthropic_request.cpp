/*
 * Turns a chat request in the OpenAI-style layout into the body of an Anthropic Messages request,
 * and adapts the model name and base URL to match. toAnthropicRequest drives the work: it sorts
 * messages by role, moves system text into a list of its own, and hands user and assistant
 * messages to helpers that return arrays of content blocks. The converted turns then pass through
 * arrangeMessages, which relies on each content already being an array. Model options are decided
 * last, from the normalised model id. The functions keep no state between calls.
 */
#include "core/assistant/anthropic_request.hpp"

#include <algorithm>
#include <regex>

#include "core/assistant/connection_settings.hpp"
#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"

namespace velun {
namespace {

// Used when the body has no numeric max_tokens, since the Messages API requires that field.
constexpr int kDefaultMaxTokens = 16000;

// Flattens content to one string for a tool result: text parts are joined with no separator, and
// null or any other shape gives an empty string.
std::string textOf(const OrderedJson& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (!content.is_array()) return text;
  for (const OrderedJson& part : content) {
    if (part.is_object() && part.value("type", "") == "text" && part.contains("text") && part["text"].is_string()) {
      text += part["text"].get<std::string>();
    }
  }
  return text;
}

// Text blocks of a content that is a string or a list of parts; empty texts are dropped.
OrderedJson textBlocks(const OrderedJson& content) {
  OrderedJson blocks = OrderedJson::array();
  if (content.is_string()) {
    if (!content.get<std::string>().empty()) blocks.push_back(OrderedJson{{"type", "text"}, {"text", content}});
    return blocks;
  }
  if (!content.is_array()) return blocks;
  for (const OrderedJson& part : content) {
    if (!part.is_object() || part.value("type", "") != "text" || !part.contains("text") || !part["text"].is_string()) {
      continue;
    }
    if (part["text"].get<std::string>().empty()) continue;
    OrderedJson block{{"type", "text"}, {"text", part["text"]}};
    // The cache mark is carried over because the block is rebuilt from scratch, so any other extra
    // key of the part is lost here.
    if (part.contains("cache_control")) block["cache_control"] = part["cache_control"];
    blocks.push_back(std::move(block));
  }
  return blocks;
}

struct DataUrl {
  std::string mediaType;
  std::string data;
};

// "data:image/png;base64,AAAA" → its media type and base64 payload.
std::optional<DataUrl> parseDataUrl(const std::string& url) {
  if (url.rfind("data:", 0) != 0) return std::nullopt;
  const size_t comma = url.find(',');
  if (comma == std::string::npos) return std::nullopt;
  // In the example above the comma is at 21, so 16 characters from position 5 give
  // "image/png;base64", and the cut at the semicolon leaves "image/png".
  std::string meta = url.substr(5, comma - 5);
  const size_t semicolon = meta.find(';');
  return DataUrl{semicolon == std::string::npos ? meta : meta.substr(0, semicolon), url.substr(comma + 1)};
}

OrderedJson userBlocks(const OrderedJson& content) {
  if (!content.is_array()) return textBlocks(content);
  OrderedJson blocks = OrderedJson::array();
  for (const OrderedJson& part : content) {
    if (!part.is_object()) continue;
    const std::string type = part.value("type", "");
    if (type == "text") {
      // The part is wrapped in a one-element array so that textBlocks applies the same rules to
      // it: empty text is dropped and cache_control kept.
      for (OrderedJson& block : textBlocks(OrderedJson::array({part}))) blocks.push_back(std::move(block));
    } else if (type == "image_url") {
      const std::string url = part.contains("image_url") ? part["image_url"].value("url", "") : "";
      // Inline data and remote pictures need different source shapes: a data URL is split into
      // media type and payload, any other non-empty address is passed on as it is.
      if (auto data = parseDataUrl(url)) {
        blocks.push_back(OrderedJson{{"type", "image"},
                              {"source", {{"type", "base64"}, {"media_type", data->mediaType}, {"data", data->data}}}});
      } else if (!url.empty()) {
        blocks.push_back(OrderedJson{{"type", "image"}, {"source", {{"type", "url"}, {"url", url}}}});
      }
    } else if (type == "file") {
      const OrderedJson file = part.value("file", OrderedJson::object());
      // A file without a data URL in file_data adds no block.
      if (auto data = parseDataUrl(file.value("file_data", ""))) {
        blocks.push_back(OrderedJson{{"type", "document"},
                              {"source", {{"type", "base64"}, {"media_type", data->mediaType}, {"data", data->data}}},
                              {"title", file.value("filename", "")}});
      }
    } else if (type == "input_audio") {
      // Sound stops the whole conversion with a message for the user instead of being dropped
      // silently, even when it sits in an older user message.
      throw UserError(
          "Протокол Anthropic не принимает звук — для микрофона задай отдельное подключение распознавания речи в "
          "Настройки → ИИ.");
    }
  }
  return blocks;
}

// Text blocks come first, then one tool_use block per call. Null content gives no text, so a
// message that holds just calls still converts.
OrderedJson assistantBlocks(const OrderedJson& message) {
  OrderedJson blocks = textBlocks(message.value("content", OrderedJson()));
  if (!message.contains("tool_calls") || !message["tool_calls"].is_array()) return blocks;
  for (const OrderedJson& call : message["tool_calls"]) {
    if (!call.is_object()) continue;
    const OrderedJson function = call.value("function", OrderedJson::object());
    OrderedJson input = parseOrderedJson(function.value("arguments", ""));
    // Arguments arrive as a JSON string, while tool_use takes an object as input; empty, broken or
    // non-object arguments become {}.
    if (input.is_discarded() || !input.is_object()) input = OrderedJson::object();
    blocks.push_back(
        OrderedJson{{"type", "tool_use"}, {"id", call.value("id", "")}, {"name", function.value("name", "")}, {"input", input}});
  }
  return blocks;
}

// One role after another: merged runs, no leading assistant turn, tool results first in each user turn.
OrderedJson arrangeMessages(const OrderedJson& converted) {
  OrderedJson merged = OrderedJson::array();
  for (const OrderedJson& message : converted) {
    // Two tool results followed by a user text, for example, become one user turn with three
    // blocks.
    if (!merged.empty() && merged.back()["role"] == message["role"]) {
      for (const OrderedJson& block : message["content"]) merged.back()["content"].push_back(block);
    } else {
      merged.push_back(message);
    }
  }
  OrderedJson messages = OrderedJson::array();
  for (OrderedJson& message : merged) {
    // Merged turns alternate, so at most one assistant turn is skipped here and the next one kept
    // is a user turn.
    if (messages.empty() && message["role"] == "assistant") continue;
    if (message["role"] == "user") {
      OrderedJson& blocks = message["content"];
      // The API expects tool results ahead of other blocks in the turn that answers a tool call.
      // The stable partition keeps the order within both groups: text A, result 1, text B, result
      // 2 becomes result 1, result 2, text A, text B.
      std::stable_partition(blocks.begin(), blocks.end(),
                            [](const OrderedJson& block) { return block.value("type", "") == "tool_result"; });
    }
    messages.push_back(std::move(message));
  }
  return messages;
}

}  // namespace

std::string anthropicModelId(std::string_view model) {
  std::string id(model);
  if (id.rfind("anthropic/", 0) == 0) id.erase(0, 10);
  // The lookahead leaves the second digit unconsumed, so it can start the next match: "1.2.3"
  // becomes "1-2-3", and "anthropic/claude-sonnet-4.5" ends as "claude-sonnet-4-5".
  static const std::regex dotted(R"((\d)\.(?=\d))");
  return std::regex_replace(id, dotted, "$1-");
}

// Expects an id already passed through anthropicModelId, as the patterns are written with dashes.
// This is a list of exclusions: "claude-opus-4-1" matches and is refused, "claude-sonnet-4-6" does
// not match and is accepted, and so is any unfamiliar name.
bool takesEffort(std::string_view anthropic_model) {
  static const std::regex without_effort(R"(haiku|-4-5|sonnet-4-(?!6)|opus-4-[0-5]\b)");
  return !std::regex_search(anthropic_model.begin(), anthropic_model.end(), without_effort);
}

std::string anthropicBaseUrl(std::string_view base_url) {
  std::string base = trimBaseUrl(base_url);
  // The length is checked first because size() - 3 would wrap around on a shorter string and make
  // compare throw.
  if (base.size() >= 3 && base.compare(base.size() - 3, 3, "/v1") == 0) base.erase(base.size() - 3);
  return base;
}

OrderedJson toAnthropicRequest(const OrderedJson& body) {
  OrderedJson system = OrderedJson::array();
  OrderedJson converted = OrderedJson::array();
  for (const OrderedJson& message : body.value("messages", OrderedJson::array())) {
    if (!message.is_object()) continue;
    const std::string role = message.value("role", "");
    const OrderedJson content = message.value("content", OrderedJson());
    if (role == "system") {
      // System messages are gathered from anywhere in the conversation, in their order, into the
      // separate system field.
      for (OrderedJson& block : textBlocks(content)) system.push_back(std::move(block));
    } else if (role == "tool") {
      // Tool output travels in a user turn, tied to its call by id; neighbouring results are
      // merged later by arrangeMessages.
      converted.push_back(OrderedJson{{"role", "user"},
                               {"content", OrderedJson::array({OrderedJson{{"type", "tool_result"},
                                                             {"tool_use_id", message.value("tool_call_id", "")},
                                                             {"content", textOf(content)}}})}});
    } else if (role == "assistant") {
      OrderedJson blocks = assistantBlocks(message);
      // A message left without blocks is skipped, so the turns on either side of it may share a
      // role and be merged.
      if (!blocks.empty()) converted.push_back(OrderedJson{{"role", "assistant"}, {"content", std::move(blocks)}});
    } else if (role == "user") {
      OrderedJson blocks = userBlocks(content);
      if (!blocks.empty()) converted.push_back(OrderedJson{{"role", "user"}, {"content", std::move(blocks)}});
    }
  }

  OrderedJson request = OrderedJson::object();
  const std::string model = anthropicModelId(body.value("model", ""));
  request["model"] = model;
  request["max_tokens"] =
      body.contains("max_tokens") && body["max_tokens"].is_number() ? body["max_tokens"] : OrderedJson(kDefaultMaxTokens);
  if (!system.empty()) request["system"] = system;
  request["messages"] = arrangeMessages(converted);

  OrderedJson tools = OrderedJson::array();
  for (const OrderedJson& tool : body.value("tools", OrderedJson::array())) {
    const OrderedJson function = tool.value("function", OrderedJson::object());
    tools.push_back(OrderedJson{{"name", function.value("name", "")},
                         {"description", function.value("description", "")},
                         {"input_schema", function.value("parameters", OrderedJson{{"type", "object"}})}});
  }
  // These entries are already in Anthropic's own form and are appended unchanged after the
  // converted functions.
  for (const OrderedJson& tool : body.value("anthropic_tools", OrderedJson::array())) tools.push_back(tool);
  if (!tools.empty()) request["tools"] = tools;

  // Effort is sent on only as a non-empty string and for a model that takesEffort accepts;
  // otherwise it is left out without an error.
  if (body.contains("reasoning_effort") && body["reasoning_effort"].is_string() &&
      !body["reasoning_effort"].get<std::string>().empty() && takesEffort(model)) {
    request["output_config"] = OrderedJson{{"effort", body["reasoning_effort"]}};
  }
  return request;
}

}  // namespace velun
