#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"

namespace velun {

/// Pools the meals of an analysis that contain the item into episodes: the rise per point and the
/// peak over clean episodes (base) and over all, split by the starting level, per 10 g of
/// carbohydrates, observed differences with each factor, and the predictions about the product.
/// `names` are the item's name and aliases, for a product no episode names and for finding the
/// predictions that speak of it.
[[nodiscard]] Json analyzeProduct(const Json& analysis, std::string_view item_id, const std::vector<std::string>& names = {});

/// The words by which a prediction's text names a product: lower case, "ё" as "е", split at
/// anything but letters and digits, at least 4 letters long, each cut to max(4, length − 2).
[[nodiscard]] std::vector<std::string> productWords(const std::vector<std::string>& names);

}  // namespace velun
