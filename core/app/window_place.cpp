/*
 * Keeps the desktop window's size, position and maximized flag as one JSON setting and reads it
 * back field by field. Unusable sizes discard the whole place, while an unusable position discards
 * just the position.
 */
#include "core/app/window_place.hpp"

#include <algorithm>

#include "core/common/json_read.hpp"

namespace velun {
namespace {

constexpr int kMinWidth = 360;
constexpr int kMinHeight = 560;
// Beyond any screen in use; a larger number is a broken value, not a window.
constexpr int kFar = 32768;

// Absent, fractional and out-of-range values all give nullopt. The range is tested on the wide
// integer, before narrowing to int could change the number.
std::optional<int> readInt(const Json& place, const char* key, int low, int high) {
  const auto found = place.find(key);
  if (found == place.end() || !found->is_number_integer()) return std::nullopt;
  const long long value = found->get<long long>();
  if (value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::optional<WindowPlace> readWindowPlace(const Repository& repo) {
  const Json place = parseJson(repo.getSetting("window_place"), JsonLimits{.depth = 2, .bytes = 1024});
  if (!place.is_object()) return std::nullopt;
  const auto width = readInt(place, "width", 1, kFar);
  const auto height = readInt(place, "height", 1, kFar);
  if (!width || !height) return std::nullopt;
  WindowPlace result;
  // A stored width of 200 becomes 360, whereas 0 was already refused by `readInt`.
  result.width = std::max(*width, kMinWidth);
  result.height = std::max(*height, kMinHeight);
  result.x = readInt(place, "x", -kFar, kFar);
  result.y = readInt(place, "y", -kFar, kFar);
  // One coordinate cannot place a window, so a lone `x` or `y` is dropped as well.
  if (!result.x || !result.y) result.x = result.y = std::nullopt;
  const auto maximized = place.find("maximized");
  result.maximized = maximized != place.end() && *maximized == true;
  return result;
}

void saveWindowPlace(Repository& repo, const WindowPlace& place) {
  Json value{{"width", place.width}, {"height", place.height}, {"maximized", place.maximized}};
  if (place.x && place.y) {
    value["x"] = *place.x;
    value["y"] = *place.y;
  }
  repo.setSetting("window_place", dumpJson(value));
}

}  // namespace velun
