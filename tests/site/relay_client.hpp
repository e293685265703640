#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/net/http_client.hpp"

namespace velun::testing {

/// A sync group as a device holds it: the id and the "auth" key derived from the group key.
struct TestGroup {
  std::string id;
  std::string authKey;  // 32 bytes

  /// A fresh group: a random id and a random 32-byte group key.
  [[nodiscard]] static TestGroup make();
  /// The same id under another key: someone who learned the id but not the key.
  [[nodiscard]] TestGroup rekeyed() const;
  /// The key as the relay receives it on registration.
  [[nodiscard]] std::string authKeyHex() const;
};

/// One relay request as a device sends it; every part can be spoiled for a refusal case.
struct RelayCall {
  std::string action;
  std::string body;
  /// Sends `X-Auth-Key` with the group's key.
  bool registering = false;
  std::string device = "device-a";
  /// `X-Ts`; the current time when empty.
  std::string timestamp{};
  /// The key that signs, when not the group's own.
  std::optional<std::string> signingKey{};
  /// The text the signature covers, when not the body sent.
  std::optional<std::string> signedBody{};
  /// Last changes to the headers before sending.
  std::function<void(std::vector<HttpHeader>&)> tweak{};
  /// The whole exchange.
  std::chrono::milliseconds timeout = std::chrono::seconds(900);
};

/// Sends `call` to the relay at `url`, signed and stamped as a device of the group does.
[[nodiscard]] HttpResponse sendRelay(const std::string& url, const TestGroup& group, const RelayCall& call);

/// Standard base64 text of random bytes, exactly `chars` long (a multiple of 4): a stand-in for a blob.
[[nodiscard]] std::string blobOfChars(size_t chars);

/// A push body carrying the blobs, under `ids` when given (one per blob), else under ids of their own.
[[nodiscard]] std::string pushBody(const std::vector<std::string>& blobs, const std::vector<std::string>& ids = {});

/// A pull body.
[[nodiscard]] std::string pullBody(long long after, long long limit);

/// Seconds since the epoch, as `X-Ts` carries them.
[[nodiscard]] long long unixNow();

}  // namespace velun::testing
