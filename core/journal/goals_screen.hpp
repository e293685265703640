#pragma once

#include "core/common/clock.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// The goals section of the profile: hint, cards in order (each top-level goal with its sub-goals
/// after it), the toggle and the "Своя цель" form's choices. Every text is made here.
[[nodiscard]] Json goalsScreen(const Repository& repo, bool all, TimePoint now);

/// The journal's strip: one compact entry per proposed or active goal.
[[nodiscard]] Json goalsStrip(const Repository& repo, TimePoint now);

}  // namespace velun
