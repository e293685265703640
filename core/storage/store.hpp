#pragma once

#include <filesystem>
#include <memory>

#include "core/storage/repository.hpp"

namespace velun {

/// Where `velun.db` lives: $VELUNOR_HOME, else $XDG_DATA_HOME/velunor, else ~/.local/share/velunor.
[[nodiscard]] std::filesystem::path defaultDataDirectory();

/// Opens (creating when needed) the data directory's database and the device key that seals its secrets.
[[nodiscard]] std::shared_ptr<RepoShared> openStore(const std::filesystem::path& data_dir);

}  // namespace velun
