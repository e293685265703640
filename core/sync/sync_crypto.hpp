#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/crypto.hpp"
#include "core/common/json.hpp"

namespace velun {

/// The fixed HKDF salt of every installation: a wire constant, as docs/sync.md states. Changing it cuts
/// a device off from every group it was paired with.
inline constexpr std::string_view kSyncSalt = "velunor-sync-v1.0";

/// The two keys a group key gives: "enc" seals the rows, "auth" signs the requests.
struct SyncKeys {
  Key32 enc;
  Key32 auth;

  /// The "auth" key as the relay is given it on registration: 64 lower-case hexadecimal digits.
  [[nodiscard]] std::string authHex() const;
};

/// The group key from its stored form (base64url, 43 characters); nothing unless it is 32 bytes.
[[nodiscard]] std::optional<Key32> readGroupKey(std::string_view text);

/// HKDF-SHA-256 of the group key with the fixed salt, infos "enc" and "auth".
[[nodiscard]] SyncKeys deriveSyncKeys(const Key32& group_key);

/// A row message sealed for the relay: base64 of a fresh 12-byte IV, then the AES-GCM cipher text with
/// its tag. `iv` is for known-answer tests only; every real blob takes a random one.
[[nodiscard]] std::string sealSyncBlob(const SyncKeys& keys, std::string_view plaintext, std::string_view iv = {});

/// The plain text of a blob; nothing for bad base64, a short blob, another key or any changed byte.
[[nodiscard]] std::optional<std::string> openSyncBlob(const SyncKeys& keys, std::string_view blob);

/// The request signature: lower-case hexadecimal HMAC-SHA-256 of "{ts}\n{body}" with the "auth" key.
[[nodiscard]] std::string signSyncRequest(const SyncKeys& keys, std::string_view timestamp, std::string_view body);

}  // namespace velun
