#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// How many of this device's newest presses are remembered: a repeat comes within seconds (a double
/// click, a request sent again), so a few dozen cover it and the setting stays small.
inline constexpr size_t kQuickPressesKept = 50;

/// Runs `press` once per press id, which the page makes for each press: a repeat of a remembered id
/// (a double click, the same request on another thread meanwhile, after a restart) writes nothing and
/// answers what the first one answered. Kept on this device only.
Json pressOnce(Repository& repo, std::string_view press_id, const std::function<Json()>& press);

}  // namespace velun
