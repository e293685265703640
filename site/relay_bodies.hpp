#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "site/relay_store.hpp"

namespace velun::site {

/// Most items one push may carry (the app sends 200 at a time): bounds the work of one request.
inline constexpr size_t kMaxPushItems = 5000;
/// Longest item id: a table name, a colon and a row id.
inline constexpr size_t kMaxItemIdChars = 200;

/// The items of a push body {items: [{id, blob}]}, in order. Throws ApiError 400 naming the first bad
/// field ("items[3].blob: …"), so a bad push stores nothing.
[[nodiscard]] std::vector<PushedItem> readPushItems(std::string_view body);

struct PullCursor {
  int64_t after = 0;
  int64_t limit = 0;
};

/// The {after, limit} of a pull body. Throws ApiError 400 naming a bad field.
[[nodiscard]] PullCursor readPullCursor(std::string_view body);

}  // namespace velun::site
