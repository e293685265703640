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
