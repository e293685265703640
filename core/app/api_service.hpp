#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/api/api_server.hpp"
#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

class AppCore;

/// The port a typed `api_port` names: a whole number from 1024 to 65535, else none. Lower ports need
/// the administrator and higher ones do not exist; neither is ever replaced by another port.
[[nodiscard]] std::optional<int> apiPortOf(std::string_view text);

/// The refusal of a port that `apiPortOf` does not read, said at the field.
inline constexpr const char* kApiPortRefusal = "Порт: нужно целое число от 1024 до 65535";

/// The local API of this device, run as its settings say: `api_enabled`, `api_port` (see `apiPortOf`),
/// `api_network` (all interfaces instead of this computer) and the sealed `api_token`.
class ApiService {
 public:
  explicit ApiService(AppCore& app, std::chrono::milliseconds deadline = kApiDeadline);
  ~ApiService();

  /// Starts or stops the server from the settings; yields and publishes `apiStatus`: {text: "выключен"},
  /// {ok: true, text: "работает на host:port"} or {error: true, text: "не запустился: …"}.
  Json apply();

  /// Stops the server (the application is closing).
  void stop();

  /// The port the server listens on, 0 when it does not run.
  [[nodiscard]] int port() const;

  /// A new access key: 24 random bytes as 48 lower-case hex digits.
  [[nodiscard]] static std::string newKey();

 private:
  ApiAnswer handle(const ApiRequest& request);
  std::optional<Json> parseReplies(Repository& repo, const Rows& batch);

  AppCore& app_;
  std::shared_ptr<ApiState> state_ = std::make_shared<ApiState>();
  ApiServer server_;
  mutable std::mutex mutex_;
  int port_ = 0;
};

}  // namespace velun
