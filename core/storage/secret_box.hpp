#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/crypto.hpp"

namespace velun {

/// The prefix that marks a stored value as sealed; the version names the format after it.
inline constexpr std::string_view kSealedPrefix = "enc:v1:";

/// Seals a value for storage under `label` (the setting's key): "enc:v1:" + base64(nonce || ciphertext || tag).
/// A fresh random nonce each time, so equal values never look equal at rest.
[[nodiscard]] std::string sealSecret(const Key32& key, std::string_view plaintext, std::string_view label);

/// The plaintext of a sealed value; nothing when it is not sealed, is damaged, or was sealed
/// under another key or another label.
[[nodiscard]] std::optional<std::string> openSecret(const Key32& key, std::string_view stored, std::string_view label);

/// True when a stored value carries the sealed prefix (says nothing about whether it opens).
[[nodiscard]] bool isSealed(std::string_view stored);

}  // namespace velun
