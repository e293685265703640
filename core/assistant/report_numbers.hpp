#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"

namespace velun {

/// Numbers a comment states that the report's data does not hold, as written and without repeats. The
/// data's numbers count rounded to one decimal and to a whole, so do numbers written in its texts, and
/// 1, 2, 3 and 10; clock times and dates in the comment are not numbers; the sign does not matter.
[[nodiscard]] std::vector<std::string> unknownNumbers(std::string_view comment, const Json& payload);

}  // namespace velun
