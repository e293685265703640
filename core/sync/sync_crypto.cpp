/*
 * Turns the group key into what the relay protocol needs: one key that seals row blobs and another
 * that signs requests. The stored text is decoded first and the pair derived from it; sealing,
 * opening and signing then work on that pair and keep no state of their own.
 */
#include "core/sync/sync_crypto.hpp"

#include "core/common/hex.hpp"

namespace velun {
namespace {

Key32 derived(const Key32& group_key, std::string_view info) {
  const SecureBytes bytes = hkdfSha256(group_key.view(), kSyncSalt, info, Key32::kSize);
  // fromBytes takes exactly 32 bytes and HKDF was asked for that many, so the optional holds a key
  // here.
  return *Key32::fromBytes(bytes.view());
}

}  // namespace

std::string SyncKeys::authHex() const { return hexEncode(auth.view()); }

std::optional<Key32> readGroupKey(std::string_view text) {
  std::optional<std::string> bytes = base64UrlDecode(text);
  if (!bytes) return std::nullopt;
  std::optional<Key32> key = Key32::fromBytes(*bytes);
  wipeBytes(*bytes);
  return key;
}

SyncKeys deriveSyncKeys(const Key32& group_key) { return {derived(group_key, "enc"), derived(group_key, "auth")}; }

std::string sealSyncBlob(const SyncKeys& keys, std::string_view plaintext, std::string_view iv) {
  const std::string nonce = iv.size() == kGcmNonceSize ? std::string(iv) : randomBytes(kGcmNonceSize);
  return base64Encode(nonce + aesGcmSeal(keys.enc.view(), nonce, plaintext));
}

std::optional<std::string> openSyncBlob(const SyncKeys& keys, std::string_view blob) {
  const std::optional<std::string> bytes = base64Decode(blob);
  // Checked before the split, as substr throws when its start lies past the end. An empty
  // plaintext gives exactly this minimum, so equality passes.
  if (!bytes || bytes->size() < kGcmNonceSize + kGcmTagSize) return std::nullopt;
  const std::string_view view(*bytes);
  return aesGcmOpen(keys.enc.view(), view.substr(0, kGcmNonceSize), view.substr(kGcmNonceSize));
}

std::string signSyncRequest(const SyncKeys& keys, std::string_view timestamp, std::string_view body) {
  std::string message(timestamp);
  message += '\n';
  message += body;
  return hexEncode(hmacSha256(keys.auth.view(), message));
}

}  // namespace velun
