#pragma once

#include <memory>
#include <string>

#include "core/app/app_core.hpp"
#include "core/app/platform.hpp"
#include "core/net/http_server.hpp"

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

  [[nodiscard]] int port() const { return http_.port(); }
  [[nodiscard]] const std::string& token() const { return token_; }
  /// The address that hands the token to the page in its fragment, which never reaches a server:
  /// http://127.0.0.1:PORT/#t=TOKEN.
  [[nodiscard]] std::string entryUrl() const;

 private:
  void routes();
  struct EventStreams;

  AppCore& app_;
  Platform& platform_;
  HttpServer http_;
  std::shared_ptr<EventStreams> streams_;
  std::string token_;
};

}  // namespace velun
