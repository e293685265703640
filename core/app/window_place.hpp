#pragma once

#include <optional>

#include "core/storage/repository.hpp"

namespace velun {

/// Where the desktop window stood when it last closed, kept on this device only.
struct WindowPlace {
  int width = 1100;
  int height = 760;
  std::optional<int> x;  // absent where the desktop does not tell (Wayland)
  std::optional<int> y;
  bool maximized = false;

  friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
};

/// The stored place, or nullopt when none was kept or it cannot be read; sizes below the window's
/// minimum of 360 × 560 are raised to it.
[[nodiscard]] std::optional<WindowPlace> readWindowPlace(const Repository& repo);

/// Keeps the place for the next start (setting `window_place`).
void saveWindowPlace(Repository& repo, const WindowPlace& place);

}  // namespace velun
