#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// A unit word without its case ending: cups, cup and of cups ("кружки", "кружка", "кружек") share "кружк".
[[nodiscard]] std::string unitStem(std::string_view word);

/// Two unit words name the same thing: equal, or with equal stems of at least 3 letters.
[[nodiscard]] bool unitWordsMatch(std::string_view first, std::string_view second);

/// The size of one portion in the item's basis unit; a portion measured in another unit does not count.
[[nodiscard]] std::optional<double> portionSize(const Json& item);

/// How an amount became a quantity in the item's basis unit.
struct Conversion {
  double quantity = 0;
  std::string via;             // "default", "portion", "direct" or "measure"
  std::optional<Row> measure;  // the household measure, when via "measure"
};

/// Converts an amount in a unit to the item's basis unit through its portion or a household measure.
/// Nothing when it cannot be converted.
[[nodiscard]] std::optional<Conversion> convertAmount(const Json& item, std::optional<double> amount,
                                                      std::string_view unit, const Rows& measures);

/// Whether a converted amount is a guess: a default quantity, or one counted through an unmeasured vessel.
[[nodiscard]] bool isAssumedAmount(const Conversion& conversion);

/// Values of the type's `from_item` fields for an amount of the item, rounded to one decimal;
/// empty when the item has no composition or the amount cannot be converted.
[[nodiscard]] Json itemComposition(const Json& type, const Json& item, std::optional<double> amount,
                                   std::string_view unit, const Rows& measures);

}  // namespace velun
