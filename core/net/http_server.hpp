#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace velun {

/// How a server of ours holds its connections. Idle or slow sockets are dropped early and every open
/// connection gets a worker of its own up to `maxWorkers`, so a few held sockets cannot starve the rest.
struct ServerLimits {
  /// Wait for a request's first byte, also between requests on a kept-alive connection.
  std::chrono::seconds idleTimeout{3};
  /// Wait for the rest of a request once it has begun.
  std::chrono::seconds readTimeout{5};
  std::chrono::seconds writeTimeout{5};
  size_t keepAliveRequests = 1000;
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

/// A cpp-httplib server set up the way every server of ours runs (the bridge, the local API, the site):
/// no Nagle delay, the limits above, a growing worker pool, a full listen backlog, and listening sockets
/// with SO_REUSEADDR only (SO_REUSEPORT would let another process of the same user bind our port and
/// take our connections).
class HttpServer {
 public:
  explicit HttpServer(const ServerLimits& limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Where handlers are added, before `listen`.
  [[nodiscard]] httplib::Server& routes() { return *server_; }

  /// Binds `host` on `port` (0: a free one) and serves on a thread of its own; yields the port.
  /// Throws BindError when the address cannot be bound.
  int listen(const std::string& host, int port = 0);
  void stop();

  [[nodiscard]] int port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  int listening_socket_ = -1;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace velun
