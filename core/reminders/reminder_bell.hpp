#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// The bell as the page draws it, every text made here: {count, anyMissed, label, headline {time, text}
/// or null, missedTitle, aheadTitle, missed: [row], ahead: [row]}; a row is {id, time, text, tags:
/// [{text, hint?}], cancelLabel}. A daily reminder can be both missed and ahead.
[[nodiscard]] Json bellView(const Repository& repo, TimePoint now);

/// When a row goes off, as the bell shows it: "HH:MM" today, else "17 дек. 08:00".
[[nodiscard]] std::string bellRowTime(TimePoint at, TimePoint now);

/// The time the bell's form sets for "HH:MM": today, or tomorrow when that is not later than now.
/// Refuses anything but a clock time.
[[nodiscard]] TimePoint bellFormTime(std::string_view clock, TimePoint now);

}  // namespace velun
