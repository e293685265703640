#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velun {

/// Seals secret values before they are stored and opens them when read back.
class SecretKeeper {
 public:
  virtual ~SecretKeeper() = default;
  /// Sealed text for `plaintext`, bound to `label` (the setting key) so it cannot be moved.
  [[nodiscard]] virtual std::string seal(std::string_view plaintext, std::string_view label) const = 0;
  /// The plaintext, or nothing when the text was sealed under another key or label.
  [[nodiscard]] virtual std::optional<std::string> open(std::string_view stored, std::string_view label) const = 0;
};

}  // namespace velun

#include "core/common/crypto.hpp"

namespace velun {

/// Seals with one AES-256-GCM key (the device key), the label bound in as associated data.
class KeySecretKeeper final : public SecretKeeper {
 public:
  explicit KeySecretKeeper(Key32 key) : key_(std::move(key)) {}
  [[nodiscard]] std::string seal(std::string_view plaintext, std::string_view label) const override;
  [[nodiscard]] std::optional<std::string> open(std::string_view stored, std::string_view label) const override;

 private:
  Key32 key_;
};

}  // namespace velun
