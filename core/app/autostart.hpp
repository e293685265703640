#pragma once

#include <filesystem>

namespace velun {

/// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart: where the desktop looks for programs to
/// start at login.
[[nodiscard]] std::filesystem::path defaultAutostartFolder();

/// Whether the diary starts at login: its entry is in `folder` and not switched off there.
[[nodiscard]] bool autostartEnabled(const std::filesystem::path& folder);

/// Writes or removes the login entry that runs `executable`. Throws UserError naming the file when
/// it cannot be written.
void setAutostart(const std::filesystem::path& folder, bool on, const std::filesystem::path& executable);

}  // namespace velun
