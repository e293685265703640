/*
 * Plays the device's side of the relay protocol for tests: it makes groups with random keys,
 * builds push and pull bodies, and signs and sends calls. A RelayCall can override the stamp, the
 * signing key, the signed body or the headers, so a test can break one part of a request and keep
 * the rest valid.
 */
#include "site/relay_client.hpp"

#include <chrono>

#include "core/common/crypto.hpp"
#include "core/common/hex.hpp"
#include "core/sync/sync_crypto.hpp"

namespace velun::testing {
namespace {

// The "auth" key as a device derives it from its group key.
std::string authKeyOf(std::string_view group_key) {
  // The result of fromBytes is used unchecked, so the group key must be 32 bytes long.
  return std::string(deriveSyncKeys(*Key32::fromBytes(group_key)).auth.view());
}

}  // namespace

TestGroup TestGroup::make() {
  return {"group-" + hexEncode(randomBytes(16)), authKeyOf(randomBytes(32))};
}

// Keeps the id and replaces only the key, which makes a rival claiming the same group.
TestGroup TestGroup::rekeyed() const { return {id, authKeyOf(randomBytes(32))}; }

std::string TestGroup::authKeyHex() const { return hexEncode(authKey); }

long long unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

HttpResponse sendRelay(const std::string& url, const TestGroup& group, const RelayCall& call) {
  const std::string ts = call.timestamp.empty() ? std::to_string(unixNow()) : call.timestamp;
  // The signed text is the stamp, a newline and the body. The action, group and device are outside
  // it, so changing them leaves the signature valid. The stamp is fixed once above, so the header
  // and the signature agree.
  const std::string signature =
      hexEncode(hmacSha256(call.signingKey.value_or(group.authKey), ts + "\n" + call.signedBody.value_or(call.body)));
  HttpRequest request{"POST", url + "/?a=" + call.action};
  request.headers = {{"Content-Type", "application/json"},
                     {"X-Group", group.id},
                     {"X-Device", call.device},
                     {"X-Ts", ts},
                     {"X-Sig", signature}};
  // This is the group's own key even when signingKey replaces the one used for signing.
  if (call.registering) request.headers.push_back({"X-Auth-Key", group.authKeyHex()});
  // Runs after the standard headers are in place, so it can remove or alter any of them, the
  // signature included.
  if (call.tweak) call.tweak(request.headers);
  request.body = call.body;
  request.timeout = call.timeout;
  return HttpClient().fetch(request);
}

// Base64 turns 3 bytes into 4 characters: 8 characters need 6 bytes. Other lengths are rounded
// down to a multiple of 4, so 10 also gives 8.
std::string blobOfChars(size_t chars) { return base64Encode(randomBytes(chars / 4 * 3)); }

std::string pushBody(const std::vector<std::string>& blobs, const std::vector<std::string>& ids) {
  Json items = Json::array();
  for (size_t index = 0; index < blobs.size(); ++index) {
    // Blobs beyond the end of ids get names by position, so two pushes without ids reuse
    // "events:row-0" and so on.
    const std::string id = index < ids.size() ? ids[index] : "events:row-" + std::to_string(index);
    items.push_back({{"id", id}, {"blob", blobs[index]}});
  }
  return Json{{"items", items}}.dump();
}

std::string pullBody(long long after, long long limit) { return Json{{"after", after}, {"limit", limit}}.dump(); }

}  // namespace velun::testing
