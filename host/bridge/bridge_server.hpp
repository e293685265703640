#pragma once

#include <memory>
#include <string>
#include <thread>

#include "core/app/app_core.hpp"
#include "core/app/platform.hpp"

namespace httplib {
class Server;
}

namespace velun {

/// The loopback server between the page and the core: the built page, `POST /rpc/<operation>`
/// and the `/events` stream. Only requests carrying this launch's token, addressed to our own
/// host and port and coming from our own origin get anywhere.
class BridgeServer {
 public:
  BridgeServer(AppCore& app, Platform& platform);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  /// Binds 127.0.0.1 on a free port and starts serving on a thread of its own.
  void start();
  void stop();

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] const std::string& token() const { return token_; }
  /// The address that hands the token to a browser once: http://127.0.0.1:PORT/?t=TOKEN.
  [[nodiscard]] std::string entryUrl() const;

 private:
  void routes();
  struct EventStreams;

  AppCore& app_;
  Platform& platform_;
  std::unique_ptr<httplib::Server> server_;
  std::shared_ptr<EventStreams> streams_;
  std::thread thread_;
  std::string token_;
  int port_ = 0;
};

}  // namespace velun
