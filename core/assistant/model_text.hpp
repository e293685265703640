#pragma once

#include <string>

#include "core/common/json.hpp"

namespace velun {

/// A stored value the way texts for the model show it: numbers with a decimal point and no
/// trailing zeros (the model is asked to write them so), texts as they are, true/false, '' for null.
[[nodiscard]] std::string modelValue(const Json& value);

}  // namespace velun
