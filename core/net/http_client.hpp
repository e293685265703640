#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/errors.hpp"

namespace velun {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers{};
  std::string body{};
  /// The whole exchange, streamed body included.
  std::chrono::milliseconds timeout = std::chrono::seconds(900);
  std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
  /// Automatic repeats of a retryable failure (no connection, 408, 409, 429, 5xx) before any body was delivered.
  int retries = 0;
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers{};
  /// The whole body; empty for a 2xx answer that was streamed to a chunk handler.
  std::string body{};

  [[nodiscard]] bool ok() const { return status >= 200 && status < 300; }
  /// The first header of that name (any case), '' when absent.
  [[nodiscard]] std::string header(std::string_view name) const;
};

/// Shared between the caller and a running request; cancel() ends the request within ~50 ms.
class CancelToken {
 public:
  void cancel() { cancelled_ = true; }
  [[nodiscard]] bool cancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

/// A request that got no answer: no connection, a time-out, or a cancellation.
/// The message never carries headers, so a key in them cannot leak through it.
class HttpError : public UserError {
 public:
  enum class Kind { Network, Timeout, Cancelled };
  HttpError(Kind kind, const std::string& message) : UserError(message), kind_(kind) {}
  [[nodiscard]] Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

/// Receives a streamed body piece by piece, as it arrives.
using ChunkHandler = std::function<void(std::string_view chunk)>;

/// Outbound HTTP over libcurl. Stateless and safe to use from any thread.
class HttpClient {
 public:
  /// Sends the request and collects the whole answer. Throws HttpError when no answer came.
  [[nodiscard]] HttpResponse fetch(const HttpRequest& request, const CancelToken* cancel = nullptr) const;

  /// As fetch, but a 2xx body goes to `on_chunk` as it arrives; other answers are collected in `body`.
  /// An exception thrown by `on_chunk` aborts the transfer and reaches the caller.
  [[nodiscard]] HttpResponse stream(const HttpRequest& request, const ChunkHandler& on_chunk,
                                    const CancelToken* cancel = nullptr) const;
};

}  // namespace velun
