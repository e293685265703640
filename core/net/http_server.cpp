#include "core/net/http_server.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "core/net/worker_pool.hpp"

namespace velun {
namespace {

// A worker per busy connection, up to the cap; past it, connections wait their turn.
class GrowingTaskQueue final : public httplib::TaskQueue {
 public:
  GrowingTaskQueue(size_t min_workers, size_t max_workers) : pool_(min_workers, max_workers) {}
  void enqueue(std::function<void()> job) override { pool_.run(std::move(job)); }
  void shutdown() override { pool_.shutdown(); }

 private:
  WorkerPool pool_;
};

}  // namespace

HttpServer::HttpServer(const ServerLimits& limits)
    : server_(std::make_unique<httplib::Server>()) {
  // The options run, on the thread that binds, on each socket the server makes before binding it;
  // the last is the one that listens.
  server_->set_socket_options([this](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening_socket_ = sock;
  });
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_timeout(limits.idleTimeout.count());
  server_->set_keep_alive_max_count(limits.keepAliveRequests);
  server_->set_read_timeout(limits.readTimeout.count(), 0);
  server_->set_write_timeout(limits.writeTimeout.count(), 0);
  server_->set_payload_max_length(limits.maxBodyBytes);
  server_->new_task_queue = [min = limits.minWorkers, max = limits.maxWorkers] {
    return new GrowingTaskQueue(min, max);
  };
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::listen(const std::string& host, int port) {
  errno = 0;
  port_ = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
  if (port_ <= 0) {
    const std::string reason = errno ? std::strerror(errno) : "причина неизвестна";
    throw BindError("не удалось занять порт на " + host + ": " + reason, reason);
  }
  // The library listens with a backlog of 5: a burst of connections would have the rest wait a
  // second for the SYN to be sent again. Listening again only enlarges the queue.
  if (listening_socket_ >= 0) ::listen(listening_socket_, SOMAXCONN);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Bound already, so connections queue up; wait only until the accept loop runs.
  for (int waited = 0; !server_->is_running() && waited < 5000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port_;
}

void HttpServer::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace velun
