/*
 * Pins the cryptographic helpers to published vectors and to their behaviour on bad input. Inputs
 * and expected values are kept as hex and converted by the two small helpers, since raw digests
 * and ciphertexts are not printable. Two kinds of failure are kept apart: data that does not
 * authenticate or decode gives an empty optional, while key, nonce or output sizes that break the
 * contract throw std::invalid_argument. The GCM vectors are shared, first for a round trip and
 * then as the base for altered input.
 */
#include "core/common/crypto.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace velun {
namespace {

// Takes two digits at a time, so "fbff" becomes the bytes FB and FF. A last unpaired digit would
// be dropped, so vectors need an even number of digits.
std::string unhex(std::string_view text) {
  std::string bytes;
  for (size_t pos = 0; pos + 1 < text.size(); pos += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(text.substr(pos, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // The byte must be unsigned: a negative char would shift to a negative index into the digit
  // table. BA splits into B and A and gives "ba".
  for (unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

TEST(Crypto, Sha256KnownAnswers) {
  // FIPS 180-2, Appendix B.1 and B.2.
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // This message is 56 bytes long. With the 0x80 marker and the 8-byte length it needs 65 bytes,
  // one more than a block, so the padding spills into a second block.
  EXPECT_EQ(hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // The empty message (NIST CAVP SHA256ShortMsg, Len = 0).
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Crypto, HmacSha256KnownAnswers) {
  // RFC 4231, test cases 1 and 2.
  EXPECT_EQ(hex(hmacSha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  // Both keys are shorter than the 64-byte block of SHA-256, so HMAC extends them with zeros.
  EXPECT_EQ(hex(hmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // An empty key is legal HMAC and must not fail.
  EXPECT_EQ(hmacSha256("", "x").size(), 32u);
}

TEST(Crypto, HkdfSha256KnownAnswers) {
  // RFC 5869, test case 1 (salt and info) and test case 3 (empty salt and info).
  std::string ikm(22, '\x0b');
  // 42 bytes take two rounds of expansion: 32 from the first and 10 from the second, which is cut
  // short. The view is used within the same expression, while the returned temporary still lives.
  EXPECT_EQ(hex(hkdfSha256(ikm, unhex("000102030405060708090a0b0c"), unhex("f0f1f2f3f4f5f6f7f8f9"), 42).view()),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  EXPECT_EQ(hex(hkdfSha256(ikm, "", "", 42).view()),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  // HKDF can give at most 255 blocks of 32 bytes, 8160 in all. Zero and 8161 are the nearest
  // lengths outside that range.
  EXPECT_THROW((void)hkdfSha256(ikm, "", "", 0), std::invalid_argument);
  EXPECT_THROW((void)hkdfSha256(ikm, "", "", 255 * 32 + 1), std::invalid_argument);
}

// McGrew & Viega, "The Galois/Counter Mode of Operation (GCM)", the AES-256 test cases
// (13, 14, 16) of the document NIST SP 800-38D is built on.
struct GcmVector {
  const char* name;
  const char* key;
  const char* nonce;
  const char* plaintext;
  const char* aad;
  // The tag is the last 16 bytes. In case 14 the 64 digits are 16 bytes of ciphertext followed by
  // 16 of tag; in case 13 the tag is all there is.
  const char* sealed;  // ciphertext || tag
};

// The order matters: the test for altered input takes the entry at index 2, so add new vectors at
// the end.
const GcmVector kGcmVectors[] = {
    {"case 13: empty", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"case 14: one block", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000", "",
     "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
    {"case 16: partial block and aad", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de65"
     "7ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
     "bcc9f66276fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(Crypto, AesGcmKnownAnswersSealAndOpen) {
  for (const auto& vec : kGcmVectors) {
    SCOPED_TRACE(vec.name);
    std::string key = unhex(vec.key), nonce = unhex(vec.nonce), aad = unhex(vec.aad);
    EXPECT_EQ(hex(aesGcmSeal(key, nonce, unhex(vec.plaintext), aad)), vec.sealed);
    auto opened = aesGcmOpen(key, nonce, unhex(vec.sealed), aad);
    // Stops here on failure, because the next line dereferences the result.
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(hex(*opened), vec.plaintext);
  }
}

TEST(Crypto, AesGcmRefusesAnyChange) {
  // This vector has both a ciphertext and associated data, so each input can be altered in turn.
  // Its 60-byte plaintext ends in a partial block, and the sealed text is 76 bytes.
  const auto& vec = kGcmVectors[2];
  std::string key = unhex(vec.key), nonce = unhex(vec.nonce), aad = unhex(vec.aad), sealed = unhex(vec.sealed);
  // Every byte of ciphertext and tag is covered by the tag.
  for (size_t byte_idx = 0; byte_idx < sealed.size(); ++byte_idx) {
    std::string changed = sealed;
    // Flips one bit only, the smallest change there is. The cast is needed because XOR promotes
    // the char to int.
    changed[byte_idx] = static_cast<char>(changed[byte_idx] ^ 0x01);
    EXPECT_FALSE(aesGcmOpen(key, nonce, changed, aad)) << "byte " << byte_idx;
  }
  std::string other_key = key, other_nonce = nonce;
  other_key[0] ^= 0x01;
  // Index 11 is the last byte of the 12-byte nonce.
  other_nonce[11] ^= 0x01;
  EXPECT_FALSE(aesGcmOpen(other_key, nonce, sealed, aad));
  EXPECT_FALSE(aesGcmOpen(key, other_nonce, sealed, aad));
  EXPECT_FALSE(aesGcmOpen(key, nonce, sealed, ""));
  EXPECT_FALSE(aesGcmOpen(key, nonce, sealed.substr(0, sealed.size() - 1), aad));
  // Fifteen bytes cannot hold even the 16-byte tag. This still counts as bad data, so the result
  // is empty and nothing is thrown.
  EXPECT_FALSE(aesGcmOpen(key, nonce, sealed.substr(0, 15), aad));
  // Wrong sizes are caller bugs, not bad data.
  EXPECT_THROW((void)aesGcmSeal(key.substr(0, 16), nonce, "x"), std::invalid_argument);
  // An 8-byte nonce in place of 12 throws, even though the sealed data is intact.
  EXPECT_THROW((void)aesGcmOpen(key, nonce.substr(0, 8), sealed), std::invalid_argument);
}

TEST(Crypto, Base64Rfc4648Vectors) {
  // RFC 4648, section 10; the URL-safe form is the same text without padding.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : cases) {
    std::string unpadded = text;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    EXPECT_EQ(base64Encode(bytes), text);
    EXPECT_EQ(base64Decode(text), bytes);
    EXPECT_EQ(base64UrlEncode(bytes), unpadded);
    EXPECT_EQ(base64UrlDecode(unpadded), bytes);
    EXPECT_EQ(base64UrlDecode(text), bytes) << "padded URL-safe input";
  }
  // The two alphabets differ in exactly these characters.
  std::string high = unhex("fbff");
  // FB FF splits into the six-bit groups 62, 63 and 60, the last filled with zero bits. The first
  // two are the places where the alphabets differ; 60 is "8" in both.
  EXPECT_EQ(base64Encode(high), "+/8=");
  EXPECT_EQ(base64UrlEncode(high), "-_8");
  // Every byte value, NUL and those above 127 included. 256 is 3 × 85 + 1, so the text also ends
  // in a one-byte group.
  std::string all;
  for (int value = 0; value < 256; ++value) all.push_back(static_cast<char>(value));
  EXPECT_EQ(base64Decode(base64Encode(all)), all);
  EXPECT_EQ(base64UrlDecode(base64UrlEncode(all)), all);
}

TEST(Crypto, Base64RejectsMalformedText) {
  // The standard form is strict: padding must be complete and stand only at the end, and white
  // space or the URL-safe characters are refused. "Zg" fails here although the URL-safe decoder
  // takes it.
  for (const char* text : {"Zg=", "Zg", "Z===", "====", "=Zg=", "Zg==Zg==", "Zm9v\n", " Zm9v", "Zm 9v", "Zm-v", "Zm_v",
                           "Zm9v*A=="}) {
    EXPECT_FALSE(base64Decode(text)) << text;
  }
  // Padding here is either absent or complete, so "Zg=" fails. A single "Z" carries six bits, too
  // few for a byte.
  for (const char* text : {"Z", "Zg=", "Zm+v", "Zm/v", "Zg=A", "Zm9v!"}) {
    EXPECT_FALSE(base64UrlDecode(text)) << text;
  }
}

TEST(Crypto, RandomKeysAndBytesDoNotRepeat) {
  // A set drops duplicates, so 16 entries mean that all 16 draws differed. With 128 random bits
  // each, a chance repeat is not a practical concern.
  std::set<std::string> seen;
  for (int round = 0; round < 16; ++round) seen.insert(randomBytes(16));
  EXPECT_EQ(seen.size(), 16u);
  EXPECT_EQ(randomBytes(0), "");
  EXPECT_FALSE(Key32::random() == Key32::random());
  auto key = Key32::fromBytes(std::string(32, 'k'));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->view(), std::string(32, 'k'));
  // One byte short gives an empty optional; a key is never padded to size.
  EXPECT_FALSE(Key32::fromBytes(std::string(31, 'k')));
}

TEST(Crypto, SecureBytesWipeAndMoveLeaveNoCopy) {
  SecureBytes secret(std::string_view("top secret key material"));
  SecureBytes moved(std::move(secret));
  EXPECT_EQ(moved.view(), "top secret key material");
  EXPECT_TRUE(secret.empty());  // NOLINT(bugprone-use-after-move): the moved-from buffer must be gone
  moved.wipe();
  EXPECT_TRUE(moved.empty());

  std::string plain = "password";
  wipeBytes(plain);
  EXPECT_TRUE(plain.empty());
  EXPECT_TRUE(constantTimeEqual("abc", "abc"));
  // The difference is in the last byte, so the comparison must reach the end. The next pair shows
  // that a matching prefix of another length is not equal.
  EXPECT_FALSE(constantTimeEqual("abc", "abd"));
  EXPECT_FALSE(constantTimeEqual("abc", "ab"));
}

}  // namespace
}  // namespace velun
