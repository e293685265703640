#pragma once

#include "core/storage/repository.hpp"

namespace velun {

/// Opens the repository and settles the program in use: a fresh diary gets its first program, an
/// existing one what its template promises, then its components.
void openDiary(Repository& repo);

/// Settles the program in use; creates the first one from a template when none exists
/// (unless the device is joining a sync group). False when no program existed.
bool refreshProfile(Repository& repo);

/// Gives the program in use what its template promises and it lacks: types (when it has none at all),
/// the chat prompt and the main document. Programs without a built-in template get nothing.
void completeProgramFromTemplate(Repository& repo);

}  // namespace velun
