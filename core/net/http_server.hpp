#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace velun {

/// How a server of ours holds its connections. A connection waiting for a request costs no thread: one
/// loop reads every head, and only a complete one goes to a worker. Waiting connections are bounded per
/// peer and in all; past a bound the oldest that never proved itself is closed, so held or dripping
/// sockets cannot shut out anyone who comes later.
struct ServerLimits {
  /// Wait for a request's first byte, also between requests on a kept-alive connection.
  std::chrono::seconds idleTimeout{3};
  /// The whole head must be in within this of its first byte, however it is dripped.
  std::chrono::seconds headTimeout{5};
  /// Wait for each further part of a body, and for the peer to take each part of an answer.
  std::chrono::seconds readTimeout{5};
  std::chrono::seconds writeTimeout{5};
  size_t keepAliveRequests = 1000;
  /// A longer head is answered 431 and closed.
  size_t maxHeadBytes = 64 * 1024;
  /// Waiting connections from one address; loopback is one address for every local program. Waiting
  /// costs no thread, only a descriptor: the bound is high, so a flood must outrun a client's own head
  /// by a thousand connections to push it out.
  size_t connectionsPerPeer = 1024;
  /// Waiting connections in all.
  size_t maxConnections = 4096;
  /// Threads that run requests, made as requests come; past the cap, complete requests queue.
  size_t minWorkers = 4;
  size_t maxWorkers = 256;
  size_t maxBodyBytes = 64 * 1024 * 1024;
};

/// An address that could not be bound; `reason` is the system's words for why.
class BindError : public std::runtime_error {
 public:
  BindError(const std::string& message, std::string why) : std::runtime_error(message), reason(std::move(why)) {}
  std::string reason;
};

/// Whether a request shows the key of the one the server serves (a token, an access key).
using ProvesOwner = std::function<bool(const httplib::Request&)>;

/// The server every one of ours runs on (the bridge, the local API, the site): cpp-httplib's parsing and
/// routing behind our own connection handling (the limits above), no Nagle delay, a full listen backlog,
/// and listening sockets with SO_REUSEADDR only (SO_REUSEPORT would let another process of the same user
/// bind our port and take our connections).
class HttpServer {
 public:
  explicit HttpServer(const ServerLimits& limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Where handlers are added, before `listen`. The post-routing handler is ours.
  [[nodiscard]] httplib::Server& routes();

  /// A connection that carried a request `proves` accepts is never closed to make room for others.
  /// Before `listen`.
  void trustWhen(ProvesOwner proves);

  /// Binds `host` on `port` (0: a free one) and serves on threads of its own; yields the port.
  /// Throws BindError when the address cannot be bound.
  int listen(const std::string& host, int port = 0);
  /// Closes the listening socket and every waiting connection; requests being served finish first.
  void stop();

  [[nodiscard]] int port() const { return port_; }

  /// For the request being handled on this thread: the values of header `name` (any letter case)
  /// exactly as sent, up to the end of their line; the parsed request has them trimmed and %-decoded.
  [[nodiscard]] static std::vector<std::string> headerAsSent(std::string_view name);
  /// For the request being handled on this thread: the body the library leaves unread (a GET's), read
  /// whole when its Content-Length is at most `limit`; nothing when it is longer, chunked or cut short.
  [[nodiscard]] static std::optional<std::string> readUnreadBody(const httplib::Request& req, size_t limit);

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
  int port_ = 0;
};

}  // namespace velun
