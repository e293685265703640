#pragma once

#include <string>
#include <string_view>

#include "core/common/clock.hpp"

namespace velun {

/// One span of the journal screen: `day`, `week`, `month`, `half` or `year`, ending with the anchor day.
struct JournalPeriod {
  std::string period;
  TimePoint from;
  TimePoint to;           // exclusive: the end of the anchor day
  std::string label;      // "ср, 05.03", "27.02 – 05.03", "6 сент. – 5 мар. 2025 г."
  bool canGoForward;      // false while the range ends in the future
};

/// The range and label of a period ending with the calendar day of `anchor`.
[[nodiscard]] JournalPeriod journalPeriod(std::string_view period, TimePoint anchor, TimePoint now);

/// The anchor one step back (-1) or forward (+1): a day, 7 days or the period's months; forward never
/// goes past the start of today.
[[nodiscard]] TimePoint stepAnchor(std::string_view period, TimePoint anchor, int direction, TimePoint now);

/// "ср, 05.03": short weekday, day and numeric month.
[[nodiscard]] std::string shortDayLabel(TimePoint day);

}  // namespace velun
