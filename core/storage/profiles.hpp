#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// Live programs ordered by name.
[[nodiscard]] Rows listProfiles(const Repository& repo);

/// The row of the program in use (also when deleted), or nothing.
[[nodiscard]] std::optional<Row> currentProfile(const Repository& repo);

/// Settles the program in use on a live one. False when no program exists.
bool pickCurrentProfile(Repository& repo);

/// Makes a live program current; "профиля нет" otherwise.
void switchProfile(Repository& repo, std::string_view profile_id);

/// Writes each of `name`, `description`, `main_chart` present in `changes` to the program in use.
void updateProfile(Repository& repo, const Json& changes);

/// The name itself when free, else the name with " (2)", " (3)", … .
[[nodiscard]] std::string uniqueProfileName(const Repository& repo, std::string_view name);

/// Soft-deletes a program; the last live one stays ("последний профиль удалить нельзя").
void deleteProfile(Repository& repo, std::string_view profile_id);

}  // namespace velun
