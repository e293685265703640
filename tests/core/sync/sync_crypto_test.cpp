/*
 * Checks the sync encryption against fixed answers made by another implementation, then checks how
 * it behaves with fresh and damaged input. The group key yields an encryption key and an
 * authentication key; the first seals blobs and the second signs requests. A change to the
 * derivation, the blob layout or the signature breaks the fixed answers, and with them the
 * exchange with devices that keep the old form.
 */
#include <gtest/gtest.h>

#include "core/common/hex.hpp"
#include "core/sync/sync_crypto.hpp"

namespace velun {
namespace {

// Made once by make_sync_vectors.py with python3-cryptography from the same fixed inputs.
constexpr const char* kGroupKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
constexpr const char* kEnc = "d0890abd986fec1a491a14f5b4b8a13a71bf9ff5964cc77114425e85c4e577e9";
constexpr const char* kAuth = "100d8cfcdde15a52fd0cbe566bac066864171a84b27c5d4d2ee5d7b2e72ece34";
constexpr const char* kBlob =
    "ZGVmZ2hpamtsbW5vipXEv2d7Qd23lztJ5/sLQl60oi1pLocmRmY6idz1CdqvC5XLf8io/7+KZ1xmskMXBBHxZlBLWOWOvj9bVIj5zm/"
    "K8XsAOgmAnQmu2+QiDwhnhrGxHALQw4+x+TI=";
constexpr const char* kSignature = "718506fed2f168a6d88e8f7ad9a55e0e04331937547486b1ac7787434860cc6e";
const std::string kPlain = R"({"t":"events","row":{"id":"e1","value":6.2,"note":null,"text":"сахар"}})";

SyncKeys knownKeys() { return deriveSyncKeys(*readGroupKey(kGroupKey)); }

// Twelve fixed bytes, 100 to 111. Passing them in makes sealing repeatable, which a comparison
// with a stored blob needs.
std::string iv() {
  std::string bytes;
  for (char c = 100; c < 112; ++c) bytes.push_back(c);
  return bytes;
}

TEST(SyncCrypto, KnownAnswersOfAnIndependentImplementation) {
  const SyncKeys keys = knownKeys();
  EXPECT_EQ(hexEncode(keys.enc.view()), kEnc);
  EXPECT_EQ(keys.authHex(), kAuth);
  EXPECT_EQ(sealSyncBlob(keys, kPlain, iv()), kBlob);
  EXPECT_EQ(openSyncBlob(keys, kBlob), kPlain);
  EXPECT_EQ(signSyncRequest(keys, "1767225600", R"({"after":0,"limit":500})"), kSignature);
  EXPECT_EQ(kSyncSalt.size(), 17u);
}

TEST(SyncCrypto, FreshBlobsDifferAndOpenOnlyWhole) {
  const SyncKeys keys = knownKeys();
  const std::string first = sealSyncBlob(keys, kPlain);
  EXPECT_NE(first, sealSyncBlob(keys, kPlain));  // a new IV every time
  EXPECT_EQ(openSyncBlob(keys, first), kPlain);

  std::string tampered = kBlob;
  // Swaps one character for another valid base64 character, so the text still decodes and the
  // refusal has to come from the authentication check.
  tampered[40] = tampered[40] == 'A' ? 'B' : 'A';
  const SyncKeys other = deriveSyncKeys(Key32::random());
  for (const std::string& bad : {tampered, std::string("не base64!"), std::string("AAAA"), std::string()}) {
    EXPECT_FALSE(openSyncBlob(keys, bad)) << bad;
  }
  // The blob is whole here; only the key differs.
  EXPECT_FALSE(openSyncBlob(other, kBlob));
  EXPECT_FALSE(readGroupKey("AAEC"));  // not 32 bytes
  EXPECT_FALSE(readGroupKey("!!"));
}

}  // namespace
}  // namespace velun
