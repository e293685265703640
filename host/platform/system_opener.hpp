#pragma once

#include <filesystem>
#include <string>

namespace velun {

/// Hands an address or a file to the desktop's default handler (GIO); errors are Russian UserErrors.
void openWithSystem(const std::string& uri);
void openFileWithSystem(const std::filesystem::path& path);

}  // namespace velun
