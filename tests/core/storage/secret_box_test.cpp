#include "core/storage/secret_box.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velun {
namespace {

const Key32 kKey = *Key32::fromBytes(std::string(32, '\x42'));

TEST(SecretBox, SealsAndOpensUnderItsLabel) {
  for (std::string plain : {std::string(), std::string("sk-test-1234567890"), std::string("ключ с пробелами\n"),
                            std::string("\0binary\xff", 8)}) {
    std::string stored = sealSecret(kKey, plain, "ai.apiKey");
    EXPECT_TRUE(isSealed(stored));
    if (!plain.empty()) {
      EXPECT_EQ(stored.find(plain), std::string::npos) << "plaintext visible at rest";
    }
    // "enc:v1:" then base64 of nonce (12) + ciphertext + tag (16).
    auto blob = base64Decode(std::string_view(stored).substr(7));
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->size(), 12 + plain.size() + 16);
    EXPECT_EQ(openSecret(kKey, stored, "ai.apiKey"), plain);
  }
}

TEST(SecretBox, EqualValuesSealDifferently) {
  EXPECT_NE(sealSecret(kKey, "same", "k"), sealSecret(kKey, "same", "k"));
}

TEST(SecretBox, RefusesWrongKeyLabelOrDamage) {
  std::string stored = sealSecret(kKey, "sk-test-1234567890", "ai.apiKey");
  EXPECT_FALSE(openSecret(Key32::random(), stored, "ai.apiKey"));
  // Moved to another setting, the value does not open.
  EXPECT_FALSE(openSecret(kKey, stored, "sync.token"));
  EXPECT_FALSE(openSecret(kKey, stored, ""));

  // A flipped bit anywhere in nonce, ciphertext or tag.
  std::string blob = *base64Decode(std::string_view(stored).substr(7));
  for (size_t byte_idx = 0; byte_idx < blob.size(); ++byte_idx) {
    std::string changed = blob;
    changed[byte_idx] = static_cast<char>(changed[byte_idx] ^ 0x80);
    EXPECT_FALSE(openSecret(kKey, "enc:v1:" + base64Encode(changed), "ai.apiKey")) << "byte " << byte_idx;
  }

  const std::string malformed[] = {
      "sk-test-1234567890",                              // plain text, never sealed
      "enc:v2:" + stored.substr(7),                      // a format this build does not know
      "enc:v1:",                                         // nothing after the prefix
      "enc:v1:" + base64Encode(blob.substr(0, 27)),      // shorter than nonce + tag
      stored.substr(0, stored.size() - 4),               // cut
      stored + "!",                                      // not base64
  };
  for (const auto& text : malformed) {
    EXPECT_FALSE(openSecret(kKey, text, "ai.apiKey")) << text;
  }
  EXPECT_FALSE(isSealed("sk-test"));
  EXPECT_FALSE(isSealed("enc:v2:abc"));
}

}  // namespace
}  // namespace velun
