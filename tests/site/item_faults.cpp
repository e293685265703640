/*
 * Damages one pulled item in the way a fault names, so tests can see how a device copes with it.
 * The item is changed in place, and the result only tells whether it stays in its page, which fits
 * the proxy's item spoiler.
 */
#include "site/item_faults.hpp"

#include "core/common/crypto.hpp"
#include "core/common/ids.hpp"
#include "core/sync/sync_crypto.hpp"

namespace velun::testing {
namespace {

// A well-formed row message sealed under a key no device of the test holds.
std::string foreignBlob() {
  // The key is random on each call and is not kept, so nothing can open the blob afterwards.
  const SyncKeys keys = deriveSyncKeys(*Key32::fromBytes(randomBytes(32)));
  const Json message{{"t", "rules"},
                     {"row", {{"id", newId()}, {"text", kForeignRuleText}, {"updated_at", "2026-12-31T10:00:00.000+03:00"},
                              {"device_id", "foreign-device"}, {"deleted", 0}}}};
  return sealSyncBlob(keys, message.dump());
}

}  // namespace

const char* itemFaultName(ItemFault fault) {
  switch (fault) {
    case ItemFault::FlipBit: return "a flipped bit";
    case ItemFault::Drop: return "a dropped item";
    case ItemFault::ForeignBlob: return "a blob of another group";
    case ItemFault::OwnDevice: return "the puller's own device id";
  }
  return "?";
}

bool spoilItem(ItemFault fault, const std::string& puller, Json& item) {
  switch (fault) {
    case ItemFault::FlipBit: {
      std::string bytes = base64Decode(item.value("blob", "")).value_or(std::string());
      // Flips one bit in the middle of what follows the nonce: with 40 bytes after it, the byte at
      // offset 20 changes. The nonce stays whole, and a blob with nothing after the nonce is not
      // flipped.
      if (bytes.size() > kGcmNonceSize) bytes[kGcmNonceSize + (bytes.size() - kGcmNonceSize) / 2] ^= 0x10;
      item["blob"] = base64Encode(bytes);
      return true;
    }
    case ItemFault::Drop: return false;
    case ItemFault::ForeignBlob: item["blob"] = foreignBlob(); return true;
    case ItemFault::OwnDevice: item["device"] = puller; return true;
  }
  return true;
}

}  // namespace velun::testing
