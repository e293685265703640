#pragma once

#include "core/storage/repository.hpp"

namespace velun {

/// The settings section's rows: the 30 newest exchanges of the program, as lines to show.
/// Each: {id, head, meta, reply?, tools?, note?, error?, marked}.
[[nodiscard]] Json streamLogView(const Repository& repo);

}  // namespace velun
