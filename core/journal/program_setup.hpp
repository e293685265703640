#pragma once

#include "core/storage/repository.hpp"

namespace velun {

/// Gives the program in use what its template promises and it lacks: types (when it has none at all),
/// the chat prompt and the main document. Programs without a built-in template get nothing.
void completeProgramFromTemplate(Repository& repo);

}  // namespace velun
