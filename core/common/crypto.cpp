/*
 * Wraps OpenSSL for random bytes, hashing, key derivation and AES-256-GCM, and adds strict base64
 * in both alphabets. Failures take three forms: a size the caller got wrong throws
 * invalid_argument, a failing OpenSSL call throws runtime_error through fail, and input that does
 * not decode or authenticate yields nullopt. Sealing and opening share the size check, the context
 * setup and the aad step, so both sides treat key, nonce and aad alike. The URL-safe functions
 * only translate characters and padding around the standard ones, which do the actual conversion
 * and checking.
 */
#include "core/common/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

namespace velun {
namespace {

// Lets unique_ptr free the OpenSSL object on each way out, including the throws from fail.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct KdfFree {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("ошибка шифрования: ") + what); }

// OpenSSL counts in int; anything larger is a caller bug, not a runtime condition.
int intLength(std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) throw std::invalid_argument("crypto: input too large");
  return static_cast<int>(bytes.size());
}

// Some OpenSSL entry points read a null pointer as "no value" even with length 0.
const unsigned char* bytesOf(std::string_view bytes) {
  static const unsigned char kNothing = 0;
  return bytes.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(bytes.data());
}

unsigned char* writable(std::string& bytes) { return reinterpret_cast<unsigned char*>(bytes.data()); }

void checkGcmInputs(std::string_view key, std::string_view nonce) {
  // OpenSSL takes key and nonce as bare pointers without lengths, so a shorter string would be
  // read past its end.
  if (key.size() != Key32::kSize) throw std::invalid_argument("aes-gcm: key must be 32 bytes");
  if (nonce.size() != kGcmNonceSize) throw std::invalid_argument("aes-gcm: nonce must be 12 bytes");
}

CipherCtx gcmContext(std::string_view key, std::string_view nonce, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) fail("EVP_CIPHER_CTX_new");
  // No nonce length is set, because 12 bytes is the GCM default; another kGcmNonceSize would need
  // an extra control call before the nonce is given.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), bytesOf(nonce), encrypt ? 1 : 0) != 1) {
    fail("EVP_CipherInit_ex");
  }
  return ctx;
}

void addAad(EVP_CIPHER_CTX* ctx, std::string_view aad) {
  if (aad.empty()) return;
  int ignored = 0;
  // A null output buffer marks the input as additional data: it is authenticated by the tag but
  // not encrypted or returned. It has to go in before the text itself.
  if (EVP_CipherUpdate(ctx, nullptr, &ignored, bytesOf(aad), intLength(aad)) != 1) fail("aad");
}

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void wipeBytes(std::string& bytes) {
  // A plain fill could be dropped as a dead store, since the string is emptied right after.
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

bool constantTimeEqual(std::string_view left, std::string_view right) {
  // Unequal lengths return early, so the length is not hidden; only the contents are compared in
  // constant time.
  if (left.size() != right.size()) return false;
  return left.empty() || CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

SecureBytes& SecureBytes::operator=(const SecureBytes& other) {
  // On self-assignment the wipe would destroy the very bytes about to be copied.
  if (this != &other) {
    // Wiped before the copy, because the vector may free its old buffer for a larger one and leave
    // the old secret in released memory.
    wipe();
    bytes_ = other.bytes_;
  }
  return *this;
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
  if (this != &other) {
    // The move replaces the old buffer, so its contents must be wiped while it can still be
    // reached.
    wipe();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

void SecureBytes::wipe() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

Key32 Key32::random() {
  Key32 key;
  if (RAND_bytes(key.bytes_.data(), static_cast<int>(kSize)) != 1) fail("RAND_bytes");
  return key;
}

std::optional<Key32> Key32::fromBytes(std::string_view bytes) {
  if (bytes.size() != kSize) return std::nullopt;
  Key32 key;
  std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
  return key;
}

// Each copy of a key wipes its own array, so a copy lives until its own scope ends.
Key32::~Key32() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

std::string randomBytes(size_t count) {
  std::string bytes(count, '\0');
  if (count > static_cast<size_t>(INT_MAX)) throw std::invalid_argument("randomBytes: count too large");
  if (count > 0 && RAND_bytes(writable(bytes), static_cast<int>(count)) != 1) fail("RAND_bytes");
  return bytes;
}

std::string sha256(std::string_view data) {
  std::string digest(32, '\0');
  unsigned int length = 0;
  // The reported length is checked too, so a digest of other than 32 bytes cannot be returned.
  if (EVP_Digest(bytesOf(data), data.size(), writable(digest), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    fail("EVP_Digest");
  }
  return digest;
}

std::string hmacSha256(std::string_view key, std::string_view data) {
  std::string tag(32, '\0');
  size_t length = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, bytesOf(key), key.size(), bytesOf(data), data.size(),
                writable(tag), tag.size(), &length) == nullptr ||
      length != tag.size()) {
    fail("HMAC");
  }
  return tag;
}

SecureBytes hkdfSha256(std::string_view ikm, std::string_view salt, std::string_view info, size_t length) {
  // HKDF numbers its output blocks with a single byte, which allows 255 blocks of 32 bytes, 8160
  // in all.
  if (length == 0 || length > 255 * 32) throw std::invalid_argument("hkdfSha256: length out of range");
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) fail("EVP_KDF_fetch");
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) fail("EVP_KDF_CTX_new");

  // OSSL_PARAM wants mutable pointers but only reads through them.
  auto octets = [](const char* name, std::string_view bytes) {
    return OSSL_PARAM_construct_octet_string(name, const_cast<unsigned char*>(bytesOf(bytes)), bytes.size());
  };
  // Six letters and the terminator. The length 0 passed below makes OpenSSL measure the string
  // itself, so the terminator must stay.
  std::array<char, 7> digest{"SHA256"};
  // Five slots hold digest, key, optional salt, optional info and the end mark; a further
  // parameter needs a larger array. The entries point at the caller's bytes and at digest, which
  // must outlive the derive call.
  std::array<OSSL_PARAM, 5> params{};
  size_t count = 0;
  params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0);
  params[count++] = octets(OSSL_KDF_PARAM_KEY, ikm);
  // Left out, the salt is HashLen zero bytes, exactly what an empty one means.
  if (!salt.empty()) params[count++] = octets(OSSL_KDF_PARAM_SALT, salt);
  if (!info.empty()) params[count++] = octets(OSSL_KDF_PARAM_INFO, info);
  params[count] = OSSL_PARAM_construct_end();

  SecureBytes out(length);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params.data()) != 1) fail("HKDF");
  return out;
}

std::string aesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plaintext, std::string_view aad) {
  checkGcmInputs(key, nonce);
  CipherCtx ctx = gcmContext(key, nonce, true);
  addAad(ctx.get(), aad);
  // GCM ciphertext is as long as the plaintext, so 5 bytes seal into 21: 5 of ciphertext, then 16
  // of tag.
  std::string sealed(plaintext.size() + kGcmTagSize, '\0');
  int written = 0;
  // Empty plaintext skips the update and leaves written at 0; the result is then the tag alone,
  // which still authenticates the aad.
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(ctx.get(), writable(sealed), &written, bytesOf(plaintext), intLength(plaintext)) != 1) {
    fail("EVP_EncryptUpdate");
  }
  int tail = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), writable(sealed) + written, &tail) != 1) fail("EVP_EncryptFinal_ex");
  if (static_cast<size_t>(written + tail) != plaintext.size()) fail("length");
  // The tag exists only after the final call, and it goes right behind the ciphertext, where
  // aesGcmOpen cuts it off.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize),
                          writable(sealed) + plaintext.size()) != 1) {
    fail("GCM tag");
  }
  return sealed;
}

std::optional<std::string> aesGcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed,
                                      std::string_view aad) {
  checkGcmInputs(key, nonce);
  // Text shorter than a tag is treated like a failed check, while a wrong key or nonce size has
  // already thrown.
  if (sealed.size() < kGcmTagSize) return std::nullopt;
  std::string_view ciphertext = sealed.substr(0, sealed.size() - kGcmTagSize);
  // A copy, because the control call below takes a mutable pointer.
  std::string tag(sealed.substr(ciphertext.size()));

  CipherCtx ctx = gcmContext(key, nonce, false);
  addAad(ctx.get(), aad);
  std::string plaintext(ciphertext.size(), '\0');
  int written = 0;
  if (!ciphertext.empty() &&
      EVP_DecryptUpdate(ctx.get(), writable(plaintext), &written, bytesOf(ciphertext), intLength(ciphertext)) != 1) {
    fail("EVP_DecryptUpdate");
  }
  // The expected tag must be set before the final call, which compares against it.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize), writable(tag)) != 1) {
    fail("GCM tag");
  }
  int tail = 0;
  // A failed final is the tag check: the bytes were not sealed with this key, nonce and aad.
  if (EVP_DecryptFinal_ex(ctx.get(), writable(plaintext) + written, &tail) != 1) {
    // The update has already written decrypted bytes that are not yet authenticated, so they are
    // wiped and never reach the caller.
    wipeBytes(plaintext);
    return std::nullopt;
  }
  return plaintext;
}

std::string base64Encode(std::string_view bytes) {
  // Keeps the encoded length, four characters for every three bytes, within int.
  if (bytes.size() > static_cast<size_t>(INT_MAX) / 4 * 3) throw std::invalid_argument("base64Encode: input too large");
  // The extra byte is for the terminator EVP_EncodeBlock writes: 5 bytes need 8 characters, so the
  // buffer is 9 and is then cut to 8.
  std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
  int length = EVP_EncodeBlock(writable(text), bytesOf(bytes), static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0 || text.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  // EVP_DecodeBlock tolerates white space and stray padding, so the shape is checked here first.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // At most two trailing '=' are exempt, so one found anywhere else fails the alphabet test: in
  // \"A===\" the second character is refused.
  for (size_t pos = 0; pos < text.size() - padding; ++pos) {
    if (kBase64Alphabet.find(text[pos]) == std::string_view::npos) return std::nullopt;
  }
  if (text.empty()) return std::string();
  std::string bytes(text.size() / 4 * 3, '\0');
  int length = EVP_DecodeBlock(writable(bytes), bytesOf(text), static_cast<int>(text.size()));
  if (length < 0 || static_cast<size_t>(length) != bytes.size()) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes: \"TQ==\" decodes to 3 bytes, of which 2 are
  // dropped, leaving \"M\".
  bytes.resize(bytes.size() - padding);
  return bytes;
}

std::string base64UrlEncode(std::string_view bytes) {
  std::string text = base64Encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
  std::string standard(text);
  for (char& c : standard) {
    // Refused before the translation below, or the standard alphabet would be accepted here as
    // well.
    if (c == '+' || c == '/') return std::nullopt;
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  // Unpadded input gets its padding back; padded input must already be whole quanta.
  if (standard.find('=') == std::string::npos) {
    // One leftover character carries 6 bits, too few for a byte, so no padding could complete it.
    if (standard.size() % 4 == 1) return std::nullopt;
    // A remainder of 2 gets two '=' and 3 gets one; the outer modulo turns the 4 of a whole
    // quantum into 0.
    standard.append((4 - standard.size() % 4) % 4, '=');
  }
  return base64Decode(standard);
}

}  // namespace velun
