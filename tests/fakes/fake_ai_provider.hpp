#pragma once

// A scripted AI gateway on 127.0.0.1 that speaks both wire protocols the way real gateways do:
// streamed events split across writes, tool calls in pieces, usage and cost, error statuses with
// bodies, pause_turn, the max_tokens refusal, paginated model lists and key checks. It records
// every request it received.
//
// Script (JSON):
//   keys               accepted keys; absent: any non-empty key
//   replies            chat answers served in order, the last one repeating; each:
//     text             list of text pieces
//     tools            [{id, name, args: [argument text pieces]}]
//     usage            {input, output, cache_read, cache_creation, cost}
//     stop             Anthropic stop reason (end_turn, tool_use, pause_turn, max_tokens, …)
//     finish           chat-completions finish reason; by default derived from `stop`
//     status, body     an error answer instead (body: text or JSON)
//     garbage          raw lines slipped into the stream after the first text piece
//     web_search       {query, urls}: a server search with its result block (Anthropic)
//     citations        addresses cited by the text (Anthropic)
//     error_event      an `error` event after the text (Anthropic)
//     delay_ms         pause between written pieces
//     sse              the whole body as written instead: pieces, or {piece, times} written that many times
//                      (made as they go out, so an endless answer costs nothing); with `status` (200) and
//                      `content_type` (text/event-stream)
//   max_tokens_limits  {model: limit}: a request asking for more gets the 400 refusal
//   openai_models      the body of GET …/models for Bearer clients
//   anthropic_models   entries of GET …/v1/models, paginated by `page_size` (default 20)
//
// POST /__replies with a JSON array replaces the replies (served from the first again);
// GET /__requests lists every request so far.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
struct Request;
}

namespace velun::fakes {

using Json = nlohmann::json;

struct RecordedRequest {
  std::string method;
  std::string path;    // with the query
  Json headers;        // lower-case names
  std::string body;
};

/// The pieces one reply is written in, for either protocol.
[[nodiscard]] std::vector<std::string> openAiStreamPieces(const Json& reply, const std::string& model);
[[nodiscard]] std::vector<std::string> anthropicStreamPieces(const Json& reply, const std::string& model);

class FakeAiProvider {
 public:
  explicit FakeAiProvider(Json script);
  ~FakeAiProvider();
  FakeAiProvider(const FakeAiProvider&) = delete;
  FakeAiProvider& operator=(const FakeAiProvider&) = delete;

  /// Binds a free port on 127.0.0.1 and serves on a thread of its own.
  void start();
  void stop();

  [[nodiscard]] int port() const { return port_; }
  /// http://127.0.0.1:PORT
  [[nodiscard]] std::string address() const;
  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  /// Replaces the replies, served from the first again.
  void setReplies(Json replies);
  /// Request bodies sent to a path ending with `suffix`, parsed.
  [[nodiscard]] std::vector<Json> bodiesTo(const std::string& suffix) const;

 private:
  void routes();
  void record(const httplib::Request& req);
  Json nextReply(const Json& request_body, bool& refused, std::string& refusal);

  Json script_;
  size_t next_reply_ = 0;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace velun::fakes
