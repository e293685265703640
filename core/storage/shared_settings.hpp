#pragma once

#include <string_view>
#include <vector>

#include "core/storage/repository.hpp"

namespace velun {

/// Settings keys that travel in the shared `ai` row.
extern const std::vector<std::string_view> SHARED_AI_KEYS;

/// Writes the current shared AI settings into the `ai` row and remembers its stamp as applied.
void publishSharedConnection(Repository& repo);

/// Marks the shared `ai` row deleted.
void withdrawSharedConnection(Repository& repo);

/// Copies a newer shared `ai` row written by another device into the settings. True when applied.
bool applySharedConnection(Repository& repo);

}  // namespace velun
