#pragma once

#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

// Where the person left the window, kept on this device only: the section, the journal's period and
// filter, and the text scale. A new start opens there.

/// Text scales the page steps through, in percent of the person's own base size.
inline constexpr int kZoomSteps[] = {80, 90, 100, 110, 125, 150, 175, 200};
inline constexpr int kZoomDefault = 100;

/// {view, journalPeriod, journalGroup, zoom}; what was never stored (or no longer reads) is the default.
[[nodiscard]] Json pagePlace(const Repository& repo);

/// Stores the fields present in `changes`; an unknown section or period is refused naming the field.
[[nodiscard]] Json savePagePlace(Repository& repo, const Json& changes);

/// One step larger (1), smaller (-1) or back to 100 % (0), held inside the steps; answers the place.
[[nodiscard]] Json stepPageZoom(Repository& repo, int direction);

}  // namespace velun
