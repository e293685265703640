#pragma once

#include <stdexcept>
#include <string>

#include "core/common/json.hpp"

namespace velun {

/// An error whose Russian message screens show unchanged.
class UserError : public std::runtime_error {
 public:
  explicit UserError(const std::string& message) : std::runtime_error(message), message_(message) {}
  /// The whole message: what() ends at the first NUL, which a quoted outside value may carry.
  [[nodiscard]] const std::string& message() const { return message_; }

 private:
  std::string message_;
};

/// An error that owes the caller a specific HTTP status (local API, bridge).
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, const std::string& message) : std::runtime_error(message), status_(status), message_(message) {}
  [[nodiscard]] int status() const { return status_; }
  /// The whole message: what() ends at the first NUL, which a quoted outside value may carry.
  [[nodiscard]] const std::string& message() const { return message_; }

 private:
  int status_;
  std::string message_;
};

/// Result of an assistant tool or API operation: a Russian text for the model.
/// `extra` carries what the chat turn collects from the call (written rows, names, proposals).
struct ToolResult {
  std::string content;
  bool failed = false;
  Json extra = Json::object();
};

}  // namespace velun
