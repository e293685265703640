#pragma once

#include <string>

#include "core/common/json.hpp"

namespace velun {

/// What one product does, as a report page fragment: the base over clean episodes, the split by the
/// starting level, the observed differences, all episodes, the predictions about it and each episode.
[[nodiscard]] std::string renderProductPage(const Json& product);

}  // namespace velun
