#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/clock.hpp"
#include "core/common/json.hpp"

namespace velun {

/// A record time read from input: the stored text, or the Russian reason it was refused.
struct EventTime {
  std::optional<std::string> at;
  std::string error;
};

/// When a record happened: no time → now; "H:MM"/"HH.MM" → today, or yesterday when that is more
/// than 10 minutes ahead; anything else as a date-time. More than 10 minutes in the future is refused
/// unless `history` (imports carry their own past times).
[[nodiscard]] EventTime resolveEventTime(const Json& input, TimePoint now, bool history = false);

/// The start of a span ending at `end`: a time of day lands on the end's day, or the day before when
/// it would be later than the end; the span must not be negative or longer than 7 days.
[[nodiscard]] EventTime resolveSpanStart(const Json& input, TimePoint end);

/// A time of day "H:MM", "HH:MM", "H.MM" or "HH.MM": hour and minute.
[[nodiscard]] std::optional<std::pair<int, int>> parseTimeOfDay(std::string_view text);

}  // namespace velun
