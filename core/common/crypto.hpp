#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Byte strings travel as std::string / std::string_view: any byte value, no terminator meaning.
// Key material lives in SecureBytes or Key32, which wipe themselves.

namespace velun {

/// Overwrites the bytes of a string in a way the optimiser keeps, then empties it.
void wipeBytes(std::string& bytes);

/// Compares two byte strings in time that depends only on their lengths.
[[nodiscard]] bool constantTimeEqual(std::string_view left, std::string_view right);

/// A byte buffer for secrets; its contents are wiped when it is destroyed or overwritten.
class SecureBytes {
 public:
  SecureBytes() = default;
  /// `size` zero bytes, to be filled through data().
  explicit SecureBytes(size_t size) : bytes_(size) {}
  explicit SecureBytes(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}
  SecureBytes(const SecureBytes&) = default;
  // A vector hands its buffer over on move, so no copy of the secret is left behind.
  SecureBytes(SecureBytes&&) noexcept = default;
  SecureBytes& operator=(const SecureBytes& other);
  SecureBytes& operator=(SecureBytes&& other) noexcept;
  ~SecureBytes() { wipe(); }

  [[nodiscard]] unsigned char* data() { return bytes_.data(); }
  [[nodiscard]] const unsigned char* data() const { return bytes_.data(); }
  [[nodiscard]] size_t size() const { return bytes_.size(); }
  [[nodiscard]] bool empty() const { return bytes_.empty(); }
  [[nodiscard]] std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

  /// Zeroes and releases the contents.
  void wipe();

 private:
  std::vector<unsigned char> bytes_;
};

/// A 256-bit symmetric key; wiped when it goes away.
class Key32 {
 public:
  static constexpr size_t kSize = 32;

  /// A fresh key from the system's random source.
  [[nodiscard]] static Key32 random();
  /// The key held by exactly 32 bytes; nothing for any other length.
  [[nodiscard]] static std::optional<Key32> fromBytes(std::string_view bytes);

  Key32(const Key32&) = default;
  Key32& operator=(const Key32&) = default;
  ~Key32();

  [[nodiscard]] std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), kSize}; }
  /// Constant-time comparison.
  [[nodiscard]] bool operator==(const Key32& other) const { return constantTimeEqual(view(), other.view()); }

 private:
  Key32() = default;
  std::array<unsigned char, kSize> bytes_{};
};

/// `count` bytes from the system's cryptographic random source.
[[nodiscard]] std::string randomBytes(size_t count);

/// SHA-256 digest (32 bytes).
[[nodiscard]] std::string sha256(std::string_view data);

/// HMAC-SHA-256 tag (32 bytes).
[[nodiscard]] std::string hmacSha256(std::string_view key, std::string_view data);

/// HKDF-SHA-256 (extract and expand) output of `length` bytes, at most 255 * 32.
/// An empty salt means a salt of 32 zero bytes.
[[nodiscard]] SecureBytes hkdfSha256(std::string_view ikm, std::string_view salt, std::string_view info, size_t length);

inline constexpr size_t kGcmNonceSize = 12;
inline constexpr size_t kGcmTagSize = 16;

/// AES-256-GCM encryption: ciphertext followed by the 16-byte tag.
/// The key must be 32 bytes and the nonce 12; a nonce must never repeat under one key.
[[nodiscard]] std::string aesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                                     std::string_view aad = {});

/// AES-256-GCM decryption of ciphertext||tag; nothing when the key, nonce, aad or any byte is wrong.
[[nodiscard]] std::optional<std::string> aesGcmOpen(std::string_view key, std::string_view nonce,
                                                    std::string_view sealed, std::string_view aad = {});

/// Standard base64 (RFC 4648 section 4) with padding.
[[nodiscard]] std::string base64Encode(std::string_view bytes);

/// Decodes padded standard base64; nothing for any other character, a bad length or misplaced padding.
[[nodiscard]] std::optional<std::string> base64Decode(std::string_view text);

/// URL-safe base64 (RFC 4648 section 5) without padding.
[[nodiscard]] std::string base64UrlEncode(std::string_view bytes);

/// Decodes URL-safe base64, padded or not; nothing for malformed text.
[[nodiscard]] std::optional<std::string> base64UrlDecode(std::string_view text);

}  // namespace velun
