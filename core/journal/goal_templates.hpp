#pragma once

#include "core/common/clock.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// The program's goals as templates for an export: active, proposed and achieved ones that are not test
/// goals; a target goal carries its change and duration instead of dates, and is left out without them.
[[nodiscard]] Json exportGoalTemplates(const Repository& repo);

/// Proposed goals from templates (a built-in program's or an imported file's) for the types the program
/// has; a template's parent is found among the keys seeded before it.
void seedGoalTemplates(Repository& repo, const Json& templates, TimePoint now);

}  // namespace velun
