/*
 * Runs a local HTTP server that answers chat and model-list requests from a JSON script. The
 * constructor registers the routes, start() binds a port and listens on a separate thread, and
 * stop() ends that thread. A chat request is recorded, checked for its key and body, then given
 * the next scripted reply, which is sent as a stream, raw frames or an error. Handlers run on the
 * server's threads while a test reads or changes the state, so the request list and the reply
 * position are guarded by one mutex.
 */
#include "fakes/fake_ai_provider.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <regex>

namespace velun::fakes {
namespace {

// The parameter is unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  // The size test comes first: with a text shorter than the suffix the subtraction would wrap
  // around.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

Json openAiError(int status, const std::string& message) {
  return Json{{"error", {{"message", message}, {"code", status}}}};
}

Json anthropicError(const std::string& type, const std::string& message) {
  return Json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}};
}

// One piece of a body and how many times it is written in a row; repeats are made as they are written,
// so a hostile answer of gigabytes costs the gateway nothing to hold.
struct Segment {
  // Zero times is allowed and writes nothing.
  std::string piece;
  size_t times = 1;
};

// Streams prepared pieces one write at a time, with an optional pause between them.
void streamSegments(httplib::Response& res, const std::string& content_type, std::vector<Segment> segments,
                    int delay_ms) {
  // The provider runs after this function has returned, and is stored as a copyable function
  // object. Shared pointers keep the pieces alive and let the position carry over from one call to
  // the next.
  auto shared = std::make_shared<std::vector<Segment>>(std::move(segments));
  auto segment = std::make_shared<size_t>(0);
  auto written = std::make_shared<size_t>(0);  // of the current segment
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(content_type, [shared, segment, written, delay_ms](size_t, httplib::DataSink& sink) {
    // Moves past segments that are used up, several in a row if some have zero times. With times
    // 3, `written` reaches 3 after the third write, and the next call steps on and starts again
    // from 0.
    while (*segment < shared->size() && *written >= (*shared)[*segment].times) {
      ++*segment;
      *written = 0;
    }
    if (*segment >= shared->size()) {
      sink.done();
      return true;
    }
    // Both counters are zero before the very first piece, so it goes out without a pause.
    if (delay_ms > 0 && (*segment > 0 || *written > 0)) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const std::string& piece = (*shared)[*segment].piece;
    ++*written;
    // A failed write returns false, which makes the server drop the response; this is how an
    // endless answer ends once the client has gone.
    return sink.write(piece.data(), piece.size());
  });
}

void streamPieces(httplib::Response& res, const char* content_type, const std::vector<std::string>& pieces, int delay_ms) {
  std::vector<Segment> segments;
  for (const auto& piece : pieces) segments.push_back({piece, 1});
  streamSegments(res, content_type, std::move(segments), delay_ms);
}

// A body written as the script gives it (`sse`): pieces as they are, or {piece, times} repeated.
void streamRaw(httplib::Response& res, const Json& reply) {
  std::vector<Segment> segments;
  // A string is written once. An object without `times` is also written once, and one without
  // `piece` gives an empty piece.
  for (const Json& item : reply["sse"]) {
    if (item.is_string()) segments.push_back({item.get<std::string>(), 1});
    else segments.push_back({item.value("piece", ""), item.value("times", size_t{1})});
  }
  res.status = reply.value("status", 200);
  streamSegments(res, reply.value("content_type", "text/event-stream"), std::move(segments), reply.value("delay_ms", 0));
}

}  // namespace

// Routes are in place before the server can listen. They capture `this`, so the object must stay
// where it is, and copying is deleted.
FakeAiProvider::FakeAiProvider(Json script) : script_(std::move(script)), server_(std::make_unique<httplib::Server>()) {
  routes();
}

// Destroying a thread that is still joinable would terminate the program.
FakeAiProvider::~FakeAiProvider() { stop(); }

std::string FakeAiProvider::address() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeAiProvider::start() {
  server_->set_tcp_nodelay(true);
  // Binding happens on the caller's thread, so the port is known when start() returns and a
  // failure to bind can be thrown to the caller.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake AI provider: no free port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits for the listening thread to come up, in at most 5000 sleeps of a millisecond.
  for (int waited = 0; !server_->is_running() && waited < 5000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The order matters: listening returns only after the server is told to stop, so joining first
// would wait forever. A second call finds nothing to join.
void FakeAiProvider::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

// Returns a copy made under the lock, so the caller can walk it while new requests arrive.
std::vector<RecordedRequest> FakeAiProvider::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<Json> FakeAiProvider::bodiesTo(const std::string& suffix) const {
  std::vector<Json> bodies;
  for (const auto& request : requests()) {
    // The query is cut off before matching, so `/v1/messages?x=1` still ends with `/v1/messages`.
    // Without a `?`, find() gives npos and the whole path stays.
    std::string path = request.path.substr(0, request.path.find('?'));
    // A body that does not parse becomes a discarded value instead of an exception, and keeps its
    // place in the list.
    if (endsWith(path, suffix)) bodies.push_back(Json::parse(request.body, nullptr, false));
  }
  return bodies;
}

// List and position change under one lock, so no request can take an old position into the new
// list.
void FakeAiProvider::setReplies(Json replies) {
  std::lock_guard lock(mutex_);
  script_["replies"] = std::move(replies);
  next_reply_ = 0;
}

// Takes the lock itself, so it must not be called with the mutex held. `refused` is only ever set
// to true; the caller starts it as false.
Json FakeAiProvider::nextReply(const Json& request_body, bool& refused, std::string& refusal) {
  std::lock_guard lock(mutex_);
  const std::string model = request_body.value("model", "");
  const Json limits = script_.value("max_tokens_limits", Json::object());
  // A refused request uses up no reply. With a limit of 4096 and a request for 8192, the text
  // begins "max_tokens: 8192 > 4096", and the reply stays for the next try.
  if (limits.contains(model) && request_body.contains("max_tokens") &&
      request_body["max_tokens"].get<long long>() > limits[model].get<long long>()) {
    refused = true;
    refusal = "max_tokens: " + std::to_string(request_body["max_tokens"].get<long long>()) + " > " +
              std::to_string(limits[model].get<long long>()) +
              ", which is the maximum allowed number of output tokens for " + model;
    return nullptr;
  }
  const Json replies = script_.value("replies", Json::array());
  if (replies.empty()) return Json{{"text", Json::array({"ок"})}};
  // Holds at the last entry: with two replies, the third and later requests get the second again,
  // although the counter goes on growing.
  const Json reply = replies[std::min(next_reply_, replies.size() - 1)];
  ++next_reply_;
  return reply;
}

// Recorded before answering, so a client that has read the whole answer always finds its request here.
void FakeAiProvider::record(const httplib::Request& req) {
  RecordedRequest recorded{req.method, req.target, Json::object(), req.body};
  // Names are lowered so that lookups do not depend on the client's spelling; if a header is
  // repeated, one value remains.
  for (const auto& [name, value] : req.headers) recorded.headers[lower(name)] = value;
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(recorded));
}

void FakeAiProvider::routes() {
  // The key a request carries, checked against the script; false when it was refused (answer set).
  auto keyAccepted = [this](const std::string& key, httplib::Response& res, bool anthropic) {
    const Json keys = script_.value("keys", Json());
    // When `keys` is absent the value is null, not an array, so a non-empty key is enough. An
    // empty key is refused in either case.
    const bool ok = !key.empty() && (!keys.is_array() || std::find(keys.begin(), keys.end(), Json(key)) != keys.end());
    if (ok) return true;
    if (anthropic) sendJson(res, 401, anthropicError("authentication_error", "invalid x-api-key"));
    else sendJson(res, 401, openAiError(401, "Invalid API key"));
    return false;
  };
  auto bearer = [](const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    // Another scheme, or no header, gives an empty key, which keyAccepted refuses.
    return header.rfind("Bearer ", 0) == 0 ? header.substr(7) : std::string();
  };
  auto errorAnswer = [](const Json& reply, httplib::Response& res) {
    res.status = reply["status"].get<int>();
    // A missing body is treated as empty text, so it goes out as text/plain.
    const Json body = reply.value("body", Json(""));
    res.set_content(body.is_string() ? body.get<std::string>() : body.dump(),
                    body.is_string() ? "text/plain" : "application/json");
  };

  // The helper lambdas are captured by value because routes() has returned by the time a request
  // comes. Key and body are checked before nextReply(), so a rejected request does not move the
  // script forward.
  server_->Post(R"(.*/chat/completions)", [=, this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    if (!keyAccepted(bearer(req), res, false)) return;
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object()) return sendJson(res, 400, openAiError(400, "body is not JSON"));
    bool refused = false;
    std::string refusal;
    const Json reply = nextReply(body, refused, refusal);
    if (refused) return sendJson(res, 400, openAiError(400, refusal));
    // Tested before `status`, because a raw answer may carry a status of its own and would
    // otherwise be sent as an error.
    if (reply.contains("sse")) return streamRaw(res, reply);
    if (reply.contains("status")) return errorAnswer(reply, res);
    // A whole answer in one body, as a gateway gives it to a request that did not ask for a stream.
    if (reply.contains("json")) return sendJson(res, 200, reply["json"]);
    streamPieces(res, "text/event-stream", openAiStreamPieces(reply, body.value("model", "")), reply.value("delay_ms", 0));
  });

  server_->Post(R"(.*/v1/messages)", [=, this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    // The version is checked before the key, so a request lacking both gets 400, not 401.
    if (req.get_header_value("anthropic-version").empty()) {
      return sendJson(res, 400, anthropicError("invalid_request_error", "anthropic-version header is required"));
    }
    if (!keyAccepted(req.get_header_value("x-api-key"), res, true)) return;
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object()) return sendJson(res, 400, anthropicError("invalid_request_error", "body is not JSON"));
    bool refused = false;
    std::string refusal;
    const Json reply = nextReply(body, refused, refusal);
    if (refused) return sendJson(res, 400, anthropicError("invalid_request_error", refusal));
    if (reply.contains("sse")) return streamRaw(res, reply);
    if (reply.contains("status")) return errorAnswer(reply, res);
    streamPieces(res, "text/event-stream", anthropicStreamPieces(reply, body.value("model", "")),
                 reply.value("delay_ms", 0));
  });

  server_->Get(R"(.*/models)", [=, this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    // One path serves both protocols, and the presence of the x-api-key header decides which list
    // is returned.
    if (req.has_header("x-api-key")) {
      if (!keyAccepted(req.get_header_value("x-api-key"), res, true)) return;
      const Json all = script_.value("anthropic_models", Json::array());
      // The client's limit can make a page smaller than `page_size`, but not larger.
      const size_t limit = std::min<size_t>(script_.value("page_size", 20),
                                            req.has_param("limit") ? std::stoul(req.get_param_value("limit")) : 20);
      size_t from = 0;
      if (req.has_param("after_id")) {
        const std::string after = req.get_param_value("after_id");
        while (from < all.size() && all[from].value("id", "") != after) ++from;
        // Steps past the named entry. With ids a, b, c, d and a limit of 2, `after_id=b` starts at
        // 2 and returns c and d, with has_more false since 2 + 2 is not below 4. An unknown id
        // runs past the end and gives an empty page.
        ++from;
      }
      Json page = Json::array();
      for (size_t idx = from; idx < all.size() && page.size() < limit; ++idx) page.push_back(all[idx]);
      const bool more = from + page.size() < all.size();
      return sendJson(res, 200,
                      Json{{"data", page},
                           {"has_more", more},
                           {"first_id", page.empty() ? Json() : page.front()["id"]},
                           {"last_id", page.empty() ? Json() : page.back()["id"]}});
    }
    if (!keyAccepted(bearer(req), res, false)) return;
    sendJson(res, 200, script_.value("openai_models", Json{{"data", Json::array()}}));
  });

  // What the browser tests read back: every request so far.
  server_->Get("/__requests", [this](const httplib::Request&, httplib::Response& res) {
    // This handler does not call record(), so reading the list leaves it unchanged.
    Json list = Json::array();
    for (const auto& request : requests()) {
      list.push_back(Json{{"method", request.method}, {"path", request.path}, {"headers", request.headers}, {"body", request.body}});
    }
    sendJson(res, 200, list);
  });

  // The browser tests change the answers while the diary runs (a gateway that fails, then recovers).
  server_->Post("/__replies", [this](const httplib::Request& req, httplib::Response& res) {
    Json replies = Json::parse(req.body, nullptr, false);
    // Text that does not parse is no array either, so it is answered with 400 and the current
    // replies stay in force.
    if (!replies.is_array()) {
      sendJson(res, 400, Json{{"error", "an array of replies expected"}});
      return;
    }
    setReplies(std::move(replies));
    sendJson(res, 200, Json::object());
  });
}

}  // namespace velun::fakes
