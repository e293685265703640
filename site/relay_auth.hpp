#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/clock.hpp"
#include "core/common/crypto.hpp"

namespace httplib {
struct Request;
}

namespace velun::site {

/// The headers every relay request carries, checked for form and freshness.
struct SignedHeaders {
  std::string group;
  std::string device;
  /// As sent: the signature covers this exact text.
  std::string timestamp;
  /// The 32 bytes of the HMAC-SHA-256 tag.
  std::string signature;
  /// The key a registering push brings (`X-Auth-Key`).
  std::optional<Key32> offeredKey;
};

/// Reads the headers; throws ApiError 400 naming a missing or malformed one, 401 when the time stamp
/// is more than `window` away from `now` (a captured request cannot be replayed later).
/// Error texts never repeat a key or a signature.
[[nodiscard]] SignedHeaders readSignedHeaders(const httplib::Request& req, TimePoint now, std::chrono::seconds window);

/// Throws ApiError 401 unless the signature is the HMAC-SHA-256 under `key` of the time stamp, a line
/// feed and the raw body bytes. Compared in constant time.
void requireSignature(const Key32& key, const SignedHeaders& headers, std::string_view body);

}  // namespace velun::site
