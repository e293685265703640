#include "core/api/api_server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <optional>

#include "core/common/crypto.hpp"
#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/net/http_server.hpp"

namespace velun {
namespace {

constexpr size_t kShortestKey = 16;
constexpr size_t kDrainBytes = 8 * kApiBodyBytes;

bool takesBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

std::string errorBody(const std::string& message) { return dumpJson(Json{{"error", message}}); }

void answer(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_header("Access-Control-Allow-Origin", "*");
  res.set_header("Access-Control-Allow-Headers", "authorization, content-type");
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
  res.set_content(body, "application/json; charset=utf-8");
}

bool isIpLiteral(const std::string& host) {
  unsigned char buffer[16];
  if (inet_pton(AF_INET, host.c_str(), buffer) == 1) return true;
  return inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The host of a Host header or an origin's authority, without the port; IPv6 without its brackets.
std::string hostOf(const std::string& authority) {
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    return close == std::string::npos ? authority : authority.substr(1, close - 1);
  }
  const size_t colon = authority.find(':');
  return colon == std::string::npos ? authority : authority.substr(0, colon);
}

std::string machineName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return toLowerText(name);
}

// A name another site's page could be served under would let it talk to us through the person's browser
// (DNS rebinding): only addresses, localhost and this machine's own name are ours.
bool isOurHost(const httplib::Request& req) {
  if (req.get_header_value_count("Host") != 1) return false;
  const std::string host = toLowerText(hostOf(req.get_header_value("Host")));
  if (host.empty()) return false;
  return host == "localhost" || isIpLiteral(host) || host == machineName();
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  unsigned char address[4];
  return inet_pton(AF_INET, host.c_str(), address) == 1 && address[0] == 127;
}

// A page of another site (or a sandboxed one, "null") must not drive the diary through the browser.
bool isForeignOrigin(const httplib::Request& req) {
  if (!req.has_header("Origin")) return false;
  const std::string origin = toLowerText(req.get_header_value("Origin"));
  const size_t scheme = origin.find("://");
  if (scheme == std::string::npos) return true;
  std::string authority = origin.substr(scheme + 3);
  if (const size_t slash = authority.find('/'); slash != std::string::npos) authority.resize(slash);
  return !isLoopbackHost(hostOf(authority));
}

// Byte for byte as sent: the parsed header has lost its trailing blanks and its %-escapes.
bool hasKey(const std::string& expected) {
  bool found = false;
  // Every header is compared, so the time does not tell which one matched.
  for (const auto& value : HttpServer::headerAsSent("Authorization")) found = constantTimeEqual(value, expected) || found;
  return found;
}

// One request's answer, given once by whichever comes first: the operation or its deadline.
struct Outcome {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<ApiAnswer> answer;
};

}  // namespace

struct ApiServer::Running {
  Running(const ServerLimits& limits, std::string key, ApiHandler work, ApiAtOnce quick)
      : http(limits), expected(std::move(key)), handler(std::move(work)), at_once(std::move(quick)) {}
  HttpServer http;
  std::string expected;
  ApiHandler handler;
  ApiAtOnce at_once;
};

namespace {

ApiAnswer runHandler(const ApiHandler& handler, const ApiRequest& request) {
  try {
    return handler(request);
  } catch (const std::exception& error) {
    return {500, errorBody(error.what())};
  }
}

}  // namespace

ApiServer::ApiServer(std::shared_ptr<ApiState> state, std::chrono::milliseconds deadline)
    : state_(std::move(state)), deadline_(deadline) {}

ApiServer::~ApiServer() { stop(); }

bool ApiServer::running() const {
  std::lock_guard lock(mutex_);
  return running_ != nullptr;
}

void ApiServer::stop() {
  std::unique_ptr<Running> old;
  {
    std::lock_guard lock(mutex_);
    old = std::move(running_);
  }
  if (old) old->http.stop();
}

int ApiServer::start(const std::string& host, int port, const std::string& token, ApiHandler handler,
                     ApiAtOnce at_once) {
  stop();
  if (token.size() < kShortestKey) throw UserError("ключ доступа слишком короткий");
  if (host != "127.0.0.1" && host != "0.0.0.0") throw UserError("адрес: 127.0.0.1 или 0.0.0.0");

  ServerLimits limits;
  limits.maxBodyBytes = kApiBodyBytes;
  limits.readTimeout = std::chrono::seconds(10);
  limits.keepAliveRequests = 100'000;
  auto running = std::make_unique<Running>(limits, "Bearer " + token, std::move(handler), std::move(at_once));
  Running* server = running.get();
  auto state = state_;
  const auto deadline = deadline_;

  // A client that showed the key keeps its connection however many sockets others hold.
  server->http.trustWhen([server](const httplib::Request&) { return hasKey(server->expected); });
  server->http.routes().set_pre_routing_handler([server](const httplib::Request& req, httplib::Response& res) {
    const auto refused = [&] {
      // The body of a refused request is never read: left in the stream, it would be taken for the next
      // request on this connection.
      if (req.has_header("Transfer-Encoding") || req.get_header_value<uint64_t>("Content-Length") > 0) {
        res.set_header("Connection", "close");
      }
      return httplib::Server::HandlerResponse::Handled;
    };
    if (!isOurHost(req)) {
      answer(res, 403, errorBody("чужой адрес"));
    } else if (req.method == "OPTIONS") {
      // A preflight is answered whatever page asks; the request it clears is still refused below.
      answer(res, 204, "");
    } else if (isForeignOrigin(req)) {
      answer(res, 403, errorBody("чужая страница"));
    } else if (!hasKey(server->expected)) {
      answer(res, 401, errorBody("нужен заголовок Authorization: Bearer <ключ из настроек приложения>"));
    } else if (!takesBody(req.method) && req.has_header("Content-Length") &&
               req.get_header_value<uint64_t>("Content-Length") > kApiBodyBytes) {
      // Bodies of the other methods would be read whole by the library; this one is refused unread.
      answer(res, 400, errorBody("тело запроса не прочитано"));
    } else {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    return refused();
  });

  auto serve = [server, state, deadline](const httplib::Request& req, httplib::Response& res, std::string body) {
    if (!isValidUtf8(body)) {
      answer(res, 400, errorBody("тело запроса не прочитано"));
      return;
    }
    if (!server->handler) {
      answer(res, 503, errorBody("приложение не отвечает"));
      return;
    }
    ApiRequest request{state->nextId.fetch_add(1), req.method, req.target, std::move(body)};
    if (server->at_once && server->at_once(request)) {
      ++state->working;
      const ApiAnswer result = runHandler(server->handler, request);
      --state->working;
      answer(res, result.status, result.body);
      return;
    }
    auto outcome = std::make_shared<Outcome>();
    ++state->working;
    // The operation runs to its end even when its caller has been told it took too long. The job holds
    // no owner of the state: the pool inside it must never be left to destroy itself from its own worker.
    ApiState* counters = state.get();
    state->operations.run([outcome, counters, handler = server->handler, request = std::move(request)] {
      ApiAnswer result = runHandler(handler, request);
      {
        std::lock_guard lock(outcome->mutex);
        if (!outcome->answer) outcome->answer = std::move(result);
      }
      outcome->done.notify_all();
      --counters->working;
    });
    std::unique_lock lock(outcome->mutex);
    if (!outcome->done.wait_for(lock, deadline, [&] { return outcome->answer.has_value(); })) {
      outcome->answer = ApiAnswer{504, errorBody("нет ответа от приложения")};
    }
    answer(res, outcome->answer->status, outcome->answer->body);
  };

  auto plain = [serve](const httplib::Request& req, httplib::Response& res) { serve(req, res, req.body); };
  // The library reads no body of a GET; its parameters may still come in one.
  auto unread = [serve](const httplib::Request& req, httplib::Response& res) {
    std::optional<std::string> body = HttpServer::readUnreadBody(req, kApiBodyBytes);
    if (!body) {
      answer(res, 400, errorBody("тело запроса не прочитано"));
      res.set_header("Connection", "close");
      return;
    }
    serve(req, res, std::move(*body));
  };
  // A body past the limit is read on and dropped (the library does the same for a declared length), so the
  // client, still sending, gets to read the refusal; only past a far larger size is the connection cut.
  auto reading = [serve](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    std::string body;
    size_t seen = 0;
    const bool read = reader([&](const char* data, size_t length) {
      seen += length;
      if (seen <= kApiBodyBytes) body.append(data, length);
      return seen <= kDrainBytes;
    });
    if (!read || seen > kApiBodyBytes) {
      answer(res, 400, errorBody("тело запроса не прочитано"));
      res.set_header("Connection", "close");
      return;
    }
    serve(req, res, std::move(body));
  };
  auto& routes = server->http.routes();
  routes.Get(".*", unread);
  routes.Post(".*", plain);
  routes.Put(".*", plain);
  routes.Patch(".*", plain);
  routes.Delete(".*", plain);
  routes.Post(".*", reading);
  routes.Put(".*", reading);
  routes.Patch(".*", reading);
  routes.Delete(".*", reading);

  int bound = 0;
  try {
    bound = server->http.listen(host, port);
  } catch (const BindError& error) {
    throw UserError("порт " + std::to_string(port) + " занят или недоступен: " + error.reason);
  }
  std::lock_guard lock(mutex_);
  running_ = std::move(running);
  return bound;
}

}  // namespace velun
