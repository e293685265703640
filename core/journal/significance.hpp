#pragma once

#include "core/common/json.hpp"

namespace velun {

/// The default relative threshold when a type sets none.
inline constexpr double DEFAULT_THRESHOLD_REL = 0.2;

/// Whether the type sets an absolute or a relative threshold of its own.
[[nodiscard]] bool hasThreshold(const Json& type);

/// Whether two values of a type differ significantly: by the absolute threshold when set,
/// else by the relative one (or the default) of their mean.
[[nodiscard]] bool isSignificant(const Json& type, double a, double b);

}  // namespace velun
