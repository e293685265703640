#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/clock.hpp"

namespace velun {

/// Local wall-clock time with milliseconds and numeric offset: 2025-03-01T08:05:00.000+03:00.
[[nodiscard]] std::string localIsoTime(TimePoint at);

/// UTC time with milliseconds and a Z suffix: 2025-03-01T05:05:00.000Z.
[[nodiscard]] std::string utcIsoTime(TimePoint at);

/// Reads an ISO 8601 date or date-time. A missing offset means local time; a bare date is local midnight.
[[nodiscard]] std::optional<TimePoint> parseIsoTime(std::string_view text);

/// Local "HH:MM" of a time; '' for text that is not a time.
[[nodiscard]] std::string clockTime(std::string_view text);
[[nodiscard]] std::string clockTime(TimePoint at);

/// Local "DD.MM" of a time: how short lists for the model name a day.
[[nodiscard]] std::string dayMonth(TimePoint at);

/// "3 мар." — the local day and the short month name; with the year: "3 мар. 2025 г.".
[[nodiscard]] std::string shortMonthDay(TimePoint at, bool with_year = false);

/// "пн 03.03 (сегодня) 08:05"; the year appears only when it is not the current one. '' for an invalid time.
[[nodiscard]] std::string dayLabel(std::string_view text, TimePoint now);

/// The local day of `at` as a person says it next to a clock time: "сегодня", "вчера", "завтра", else "DD.MM".
[[nodiscard]] std::string dayWord(TimePoint at, TimePoint now);

/// "вторник, 15 декабря": the local weekday, day and month in words.
[[nodiscard]] std::string dayInWords(TimePoint at);

/// For text starting with a date YYYY-MM-DD: that local date at 23:59 as localIsoTime; otherwise nothing.
[[nodiscard]] std::optional<std::string> endOfDayStamp(std::string_view text);

/// Local calendar date of a time as YYYY-MM-DD.
[[nodiscard]] std::string localDate(TimePoint at);

/// A text that every stored time of this instant or later sorts at or after, whatever offset it was
/// written in (offsets reach ±14 h): the local date 26 hours earlier. Lets an index on the stored text
/// bound a range that is then compared exactly by instant.
[[nodiscard]] std::string textFloor(TimePoint at);

/// The local time `hour`:`minute` on the calendar day of `day` (shifted by `day_offset` days).
[[nodiscard]] TimePoint localTimeOnDay(TimePoint day, int hour, int minute, int day_offset = 0);

/// Local midnight at the start of the calendar day of `at`.
[[nodiscard]] TimePoint startOfLocalDay(TimePoint at);

/// The local calendar day of instants met mostly in time order, worked out once per day rather than once
/// per instant: the day's date and its bounds (a day of a clock change has 23 or 25 hours).
class LocalDayCursor {
 public:
  /// Moves to the day of `at`; yields its YYYY-MM-DD date.
  const std::string& of(TimePoint at);
  [[nodiscard]] TimePoint start() const { return start_; }
  [[nodiscard]] TimePoint end() const { return end_; }

 private:
  TimePoint start_, end_;
  std::string day_;
};

/// The short month name alone: "мар.", "мая".
[[nodiscard]] std::string shortMonthName(TimePoint at);

/// Whole calendar days from the local date of `from` to that of `to` (negative when `to` is earlier).
[[nodiscard]] long calendarDaysBetween(TimePoint from, TimePoint to);

}  // namespace velun
