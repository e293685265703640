#pragma once

namespace velun {

/// The application's id on the desktop: the session bus name of the one running window, the name of
/// its desktop entry and icon, its window class.
inline constexpr const char* kApplicationId = "app.velunor.Velunor";

}  // namespace velun
