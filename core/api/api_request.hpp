#pragma once

#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace velun {

/// A request target split: the path as sent (still encoded, no trailing "/", "/" when nothing is left)
/// and the query's parameters decoded, the last of a repeated name winning.
struct ApiTarget {
  std::string path;
  Json query = Json::object();
};

/// Throws ApiError 400 for a query value that is not UTF-8 once decoded.
[[nodiscard]] ApiTarget parseApiTarget(std::string_view target);

/// The query's parameters with the body's top-level keys over them (the body wins). Throws ApiError 400
/// for a body that is not JSON (with the place) or not an object.
[[nodiscard]] Json apiParams(const ApiTarget& target, std::string_view body);

}  // namespace velun
