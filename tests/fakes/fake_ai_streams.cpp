/*
 * Turns one scripted reply into the ordered strings a server writes to its client, either as
 * chat-completions chunks or as Anthropic events. Both builders depend only on the reply and the
 * model name: small lambdas wrap a payload in its event-stream frame, and addSplit cuts that frame
 * in two, so a reader has to join writes before it can parse. Concatenating the pieces in order
 * gives the whole stream. Absent optional parts are skipped or default to empty, and indexes are
 * counted as blocks or tools are emitted.
 */
#include "fakes/fake_ai_provider.hpp"

namespace velun::fakes {
namespace {

// A counter that is absent or not a number reads as 0, so a script names just the figures it
// needs; a fraction loses its decimals.
long long usageOf(const Json& reply, const char* key) {
  const Json usage = reply.value("usage", Json::object());
  return usage.contains(key) && usage[key].is_number() ? usage[key].get<long long>() : 0;
}

// Each event goes out in two writes cut mid-line, as network chunks often arrive.
void addSplit(std::vector<std::string>& pieces, const std::string& frame) {
  // The cut counts bytes: a 25-byte frame becomes 12 and 13. It can fall inside a multi-byte UTF-8
  // character, so a reader must buffer bytes before decoding them.
  const size_t half = frame.size() / 2;
  pieces.push_back(frame.substr(0, half));
  pieces.push_back(frame.substr(half));
}

// An explicit `finish` wins; otherwise the Anthropic stop reason is translated. A reply with
// `tools` and no `stop` gives tool_use, hence tool_calls, while pause_turn falls through to stop.
// The mere presence of the `tools` key counts, even with an empty list.
std::string finishFor(const Json& reply) {
  if (reply.contains("finish")) return reply["finish"].get<std::string>();
  const std::string stop = reply.value("stop", reply.contains("tools") ? "tool_use" : "end_turn");
  if (stop == "tool_use") return "tool_calls";
  if (stop == "max_tokens") return "length";
  return "stop";
}

}  // namespace

std::vector<std::string> openAiStreamPieces(const Json& reply, const std::string& model) {
  std::vector<std::string> pieces;
  // Keys in `extra` land at the top level of the chunk, beside `choices`, which is where the usage
  // figures belong.
  auto chunk = [&](const Json& choices, const Json& extra = Json::object()) {
    Json body{{"id", "gen-1"}, {"object", "chat.completion.chunk"}, {"created", 1735700000}, {"model", model},
              {"choices", choices}};
    for (const auto& [key, value] : extra.items()) body[key] = value;
    addSplit(pieces, "data: " + body.dump() + "\n\n");
  };
  // finish_reason stays null until the closing chunk passes a value, so a client can tell a
  // running choice from an ended one.
  auto delta = [&](const Json& delta_body, const Json& finish = nullptr) {
    chunk(Json::array({Json{{"index", 0}, {"delta", delta_body}, {"finish_reason", finish}}}));
  };
  pieces.push_back(": PROCESSING\n\n");  // gateways keep the line open with comments
  delta(Json{{"role", "assistant"}, {"content", ""}});
  bool garbage_sent = false;
  for (const Json& text : reply.value("text", Json::array())) {
    delta(Json{{"content", text}});
    if (!garbage_sent) {
      // Garbage goes out whole and without a `data: ` prefix, so the script controls the line
      // exactly. It is sent once, after the first text piece; a reply without text sends none.
      for (const Json& line : reply.value("garbage", Json::array())) pieces.push_back(line.get<std::string>() + "\n\n");
      garbage_sent = true;
    }
  }
  size_t index = 0;
  for (const Json& tool : reply.value("tools", Json::array())) {
    // The opening chunk alone carries the id and name, with empty arguments. Later chunks have
    // just the index, so a client must join them by it: a tool with two argument pieces makes
    // three chunks.
    delta(Json{{"tool_calls", Json::array({Json{{"index", index},
                                                {"id", tool.value("id", "")},
                                                {"type", "function"},
                                                {"function", {{"name", tool.value("name", "")}, {"arguments", ""}}}}})}});
    for (const Json& piece : tool.value("args", Json::array())) {
      delta(Json{{"tool_calls", Json::array({Json{{"index", index}, {"function", {{"arguments", piece}}}}})}});
    }
    ++index;
  }
  delta(Json::object(), finishFor(reply));
  // This protocol counts cached tokens inside the prompt, while the script keeps them apart: input
  // 100, cache_read 40 and output 10 give prompt 140, cached 40 and total 150.
  const long long prompt = usageOf(reply, "input") + usageOf(reply, "cache_read");
  Json usage{{"prompt_tokens", prompt},
             {"completion_tokens", usageOf(reply, "output")},
             {"total_tokens", prompt + usageOf(reply, "output")},
             {"prompt_tokens_details", {{"cached_tokens", usageOf(reply, "cache_read")}}}};
  // Left out when the script has no cost, so a client can tell an unknown cost from zero.
  if (reply.contains("usage") && reply["usage"].contains("cost")) usage["cost"] = reply["usage"]["cost"];
  // Usage follows the finish chunk with an empty `choices` array, so a client that reads the first
  // choice unconditionally would trip here.
  chunk(Json::array(), Json{{"usage", usage}});
  pieces.push_back("data: [DONE]\n\n");
  return pieces;
}

// Search blocks come first, then text, then tools, all numbered from one running index that grows
// after each closed block. With a search, the call is block 0, its result 1 and the text 2;
// without one the text is block 0.
std::vector<std::string> anthropicStreamPieces(const Json& reply, const std::string& model) {
  std::vector<std::string> pieces;
  auto event = [&](const std::string& name, const Json& data) {
    addSplit(pieces, "event: " + name + "\ndata: " + data.dump() + "\n\n");
  };
  // Input and cache counts are reported separately here, not summed. The output count of 1 is
  // provisional; message_delta brings the final one.
  Json start_usage{{"input_tokens", usageOf(reply, "input")},
                   {"cache_read_input_tokens", usageOf(reply, "cache_read")},
                   {"cache_creation_input_tokens", usageOf(reply, "cache_creation")},
                   {"output_tokens", 1}};
  event("message_start", Json{{"type", "message_start"},
                              {"message",
                               {{"id", "msg_1"},
                                {"type", "message"},
                                {"role", "assistant"},
                                {"model", model},
                                {"content", Json::array()},
                                {"stop_reason", nullptr},
                                {"stop_sequence", nullptr},
                                {"usage", start_usage}}}});
  event("ping", Json{{"type", "ping"}});
  size_t index = 0;
  if (reply.contains("web_search")) {
    const Json search = reply["web_search"];
    event("content_block_start",
          Json{{"type", "content_block_start"},
               {"index", index},
               {"content_block", {{"type", "server_tool_use"}, {"id", "srvtoolu_1"}, {"name", "web_search"}, {"input", Json::object()}}}});
    // partial_json is a string that contains JSON, so the query object is dumped once here and
    // escaped again when the event is dumped.
    event("content_block_delta",
          Json{{"type", "content_block_delta"},
               {"index", index},
               {"delta", {{"type", "input_json_delta"}, {"partial_json", Json{{"query", search.value("query", "")}}.dump()}}}});
    event("content_block_stop", Json{{"type", "content_block_stop"}, {"index", index}});
    ++index;
    Json results = Json::array();
    for (const Json& url : search.value("urls", Json::array())) {
      results.push_back(Json{{"type", "web_search_result"}, {"url", url}, {"title", "страница"}, {"encrypted_content", "e"}});
    }
    // tool_use_id repeats the id of the call block above; that is what ties the result to its
    // search.
    event("content_block_start", Json{{"type", "content_block_start"},
                                      {"index", index},
                                      {"content_block",
                                       {{"type", "web_search_tool_result"}, {"tool_use_id", "srvtoolu_1"}, {"content", results}}}});
    event("content_block_stop", Json{{"type", "content_block_stop"}, {"index", index}});
    ++index;
  }
  // The key alone opens the block: an empty list still yields a start and a stop with no delta
  // between them.
  if (reply.contains("text")) {
    event("content_block_start", Json{{"type", "content_block_start"},
                                      {"index", index},
                                      {"content_block", {{"type", "text"}, {"text", ""}}}});
    bool garbage_sent = false;
    for (const Json& text : reply["text"]) {
      event("content_block_delta", Json{{"type", "content_block_delta"},
                                        {"index", index},
                                        {"delta", {{"type", "text_delta"}, {"text", text}}}});
      if (!garbage_sent) {
        for (const Json& line : reply.value("garbage", Json::array())) {
          // The event name is supplied here, so the script's line arrives as the body of a
          // content_block_delta and reaches the code that handles deltas.
          pieces.push_back("event: content_block_delta\n" + line.get<std::string>() + "\n\n");
        }
        garbage_sent = true;
      }
    }
    // Citations belong to the text block, so they must precede its stop event; a reply without
    // `text` sends none.
    for (const Json& url : reply.value("citations", Json::array())) {
      event("content_block_delta",
            Json{{"type", "content_block_delta"},
                 {"index", index},
                 {"delta",
                  {{"type", "citations_delta"},
                   {"citation", {{"type", "web_search_result_location"}, {"url", url}, {"title", "t"}, {"cited_text", "c"}}}}}});
    }
    event("content_block_stop", Json{{"type", "content_block_stop"}, {"index", index}});
    ++index;
  }
  // The stream breaks off here: no tools, stop reason or message_stop follow, although the text
  // already sent stands.
  if (reply.contains("error_event")) {
    event("error", Json{{"type", "error"}, {"error", {{"type", "overloaded_error"}, {"message", reply["error_event"]}}}});
    return pieces;
  }
  for (const Json& tool : reply.value("tools", Json::array())) {
    event("content_block_start", Json{{"type", "content_block_start"},
                                      {"index", index},
                                      {"content_block",
                                       {{"type", "tool_use"}, {"id", tool.value("id", "")}, {"name", tool.value("name", "")}, {"input", Json::object()}}}});
    for (const Json& piece : tool.value("args", Json::array())) {
      event("content_block_delta", Json{{"type", "content_block_delta"},
                                        {"index", index},
                                        {"delta", {{"type", "input_json_delta"}, {"partial_json", piece}}}});
    }
    event("content_block_stop", Json{{"type", "content_block_stop"}, {"index", index}});
    ++index;
  }
  // The stop reason defaults as in finishFor but stays untranslated, and the final output count
  // travels with it.
  event("message_delta", Json{{"type", "message_delta"},
                              {"delta", {{"stop_reason", reply.value("stop", reply.contains("tools") ? "tool_use" : "end_turn")},
                                         {"stop_sequence", nullptr}}},
                              {"usage", {{"output_tokens", usageOf(reply, "output")}}}});
  event("message_stop", Json{{"type", "message_stop"}});
  return pieces;
}

}  // namespace velun::fakes
