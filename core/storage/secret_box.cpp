#include "core/storage/secret_box.hpp"

namespace velun {

std::string sealSecret(const Key32& key, std::string_view plaintext, std::string_view label) {
  std::string nonce = randomBytes(kGcmNonceSize);
  // The label is authenticated data: a value copied under another setting's name fails to open.
  return std::string(kSealedPrefix) + base64Encode(nonce + aesGcmSeal(key.view(), nonce, plaintext, label));
}

std::optional<std::string> openSecret(const Key32& key, std::string_view stored, std::string_view label) {
  if (!isSealed(stored)) return std::nullopt;
  auto blob = base64Decode(stored.substr(kSealedPrefix.size()));
  if (!blob || blob->size() < kGcmNonceSize + kGcmTagSize) return std::nullopt;
  std::string_view bytes = *blob;
  return aesGcmOpen(key.view(), bytes.substr(0, kGcmNonceSize), bytes.substr(kGcmNonceSize), label);
}

bool isSealed(std::string_view stored) { return stored.starts_with(kSealedPrefix); }

}  // namespace velun
