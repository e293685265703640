#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/net/worker_pool.hpp"

namespace velun {

class HttpServer;

/// One accepted request: its id, the method, the target as it came (path and query, still encoded) and the body.
struct ApiRequest {
  std::uint64_t id = 0;
  std::string method;
  std::string target;
  std::string body;
};

/// What the request gets: a status and a JSON body.
struct ApiAnswer {
  int status = 200;
  std::string body;
  bool wrote = false;  // an operation that changes data went through: the window reads again
};

/// Runs one request to its answer. May take long: the server answers 504 past its deadline and drops
/// whatever comes later.
using ApiHandler = std::function<ApiAnswer(const ApiRequest&)>;
/// Whether a request is answered on its connection's own thread: work that only reads and writes the
/// diary takes milliseconds, and handing it to a worker costs more than the work.
using ApiAtOnce = std::function<bool(const ApiRequest&)>;

/// What outlives a restart of the server: ids never repeat within a run, the requests still being worked
/// on are counted, and the workers that run operations (an operation past its deadline keeps going there
/// after a restart; the last owner waits for it).
struct ApiState {
  std::atomic<std::uint64_t> nextId{0};
  std::atomic<int> working{0};
  WorkerPool operations{2, 256};  // last: its workers finish before the counters go
};

/// The longest an outside program waits for an operation.
inline constexpr std::chrono::milliseconds kApiDeadline{30'000};
/// The largest body read.
inline constexpr size_t kApiBodyBytes = 8 * 1024 * 1024;

/// The local API's HTTP server. Before any work it checks, in this order: the Host header (an IP,
/// "localhost" or this machine's name), OPTIONS (204 at once, whatever the page), a page's Origin
/// (loopback only), the access key in Authorization (byte for byte as sent), and the body (UTF-8, at most
/// 8 MiB, chunked too, a GET's as well). Every answer carries JSON and the CORS headers.
class ApiServer {
 public:
  explicit ApiServer(std::shared_ptr<ApiState> state, std::chrono::milliseconds deadline = kApiDeadline);
  ~ApiServer();
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;

  /// Stops a running server, then starts on host:port (port 0: a free one) with the key; yields the port.
  /// Requests `at_once` picks run on the connection's thread without the deadline; the rest on workers.
  /// Throws UserError "ключ доступа слишком короткий", "адрес: 127.0.0.1 или 0.0.0.0" or
  /// "порт {port} занят или недоступен: {reason}"; after a failure no server runs.
  int start(const std::string& host, int port, const std::string& token, ApiHandler handler, ApiAtOnce at_once = {});

  /// Stops listening; requests being worked on still get their answers.
  void stop();

  [[nodiscard]] bool running() const;

 private:
  struct Running;
  std::shared_ptr<ApiState> state_;
  std::chrono::milliseconds deadline_;
  mutable std::mutex mutex_;
  std::unique_ptr<Running> running_;
};

}  // namespace velun
