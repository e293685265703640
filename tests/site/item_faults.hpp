#pragma once

#include <string>

#include "core/common/json.hpp"

namespace velun::testing {

/// The ways a pulled item is spoiled on its way to a device.
enum class ItemFault {
  FlipBit,      // one bit of the blob's cipher text changed
  Drop,         // the item left out of its page, the page's `last` kept
  ForeignBlob,  // the blob replaced by one of another group
  OwnDevice,    // `device` rewritten to the puller's own id
};

inline constexpr ItemFault kItemFaults[] = {ItemFault::FlipBit, ItemFault::Drop, ItemFault::ForeignBlob,
                                            ItemFault::OwnDevice};

[[nodiscard]] const char* itemFaultName(ItemFault fault);

/// Text of a rule that only the foreign group's blob carries: no device may ever hold it.
inline constexpr const char* kForeignRuleText = "правило чужой группы";

/// Spoils one pulled item as `fault` says; false when the item is to be left out of its page.
[[nodiscard]] bool spoilItem(ItemFault fault, const std::string& puller, Json& item);

}  // namespace velun::testing
