/*
 * Works out which time range a journal period covers, how it is labelled and where the anchor
 * moves on a step. Everything is computed on local calendar days rather than fixed numbers of
 * hours, so days of 23 or 25 hours keep their midnight borders. The functions keep no state: the
 * caller holds the anchor and passes it in with the current time.
 */
#include "core/journal/journal_period.hpp"

#include <array>
#include <ctime>

#include "core/common/time.hpp"

namespace velun {
namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

std::tm partsOf(TimePoint at) {
  std::time_t secs = std::chrono::system_clock::to_time_t(at);
  std::tm parts{};
  localtime_r(&secs, &parts);
  return parts;
}

TimePoint fromParts(std::tm parts) {
  // Lets mktime decide whether summer time applies on the new date. The flag carried over from the
  // old date could shift midnight by an hour.
  parts.tm_isdst = -1;
  return TimePoint(duration_cast<TimePoint::duration>(seconds(std::mktime(&parts))));
}

// Local midnight `months` calendar months before (negative) or after the day of `at`.
TimePoint shiftMonths(TimePoint at, int months) {
  std::tm parts = partsOf(startOfLocalDay(at));
  // The month may leave the range 0 to 11; mktime normalizes it, so January minus one becomes
  // December of the year before.
  parts.tm_mon += months;
  return fromParts(parts);
}

// Zero means the period is not counted in months, and callers use it as a false condition.
int monthsOf(std::string_view period) {
  if (period == "month") return 1;
  if (period == "half") return 6;
  if (period == "year") return 12;
  return 0;
}

std::string twoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

std::string numericDay(TimePoint day) {
  std::tm parts = partsOf(day);
  return twoDigits(parts.tm_mday) + "." + twoDigits(parts.tm_mon + 1);
}

}  // namespace

std::string shortDayLabel(TimePoint day) {
  // Starts with Sunday because tm_wday is 0 for Sunday.
  static constexpr std::array<const char*, 7> kWeekdays{"вс", "пн", "вт", "ср", "чт", "пт", "сб"};
  return std::string(kWeekdays[static_cast<size_t>(partsOf(day).tm_wday)]) + ", " + numericDay(day);
}

JournalPeriod journalPeriod(std::string_view period, TimePoint anchor, TimePoint now) {
  JournalPeriod result;
  result.period = std::string(period);
  const TimePoint day = startOfLocalDay(anchor);
  result.to = localTimeOnDay(day, 0, 0, 1);
  if (const int months = monthsOf(period)) {
    // Counts back from the exclusive end, not from the anchor day: for a month anchored on 5 March
    // the end is 6 March and the start 6 February, labelled "06.02 – 05.03".
    result.from = shiftMonths(result.to, -months);
  } else if (period == "week") {
    // Six days back, because the anchor day is itself the seventh.
    result.from = localTimeOnDay(day, 0, 0, -6);
  } else {
    // Any unknown name falls back to one day, and the result reports "day" so that the label below
    // follows.
    result.period = "day";
    result.from = day;
  }
  const TimePoint last = day;
  if (result.period == "day") {
    result.label = shortDayLabel(day);
  } else if (result.period == "week" || result.period == "month") {
    result.label = numericDay(result.from) + " – " + numericDay(last);
  } else {
    const bool years_differ = partsOf(result.from).tm_year != partsOf(last).tm_year;
    result.label = shortMonthDay(result.from, years_differ) + " – " + shortMonthDay(last, true);
  }
  // With the anchor on today the end is next midnight, still ahead, so this is false; on yesterday
  // the end is today's midnight and it is true.
  result.canGoForward = result.to <= now;
  return result;
}

TimePoint stepAnchor(std::string_view period, TimePoint anchor, int direction, TimePoint now) {
  const TimePoint day = startOfLocalDay(anchor);
  TimePoint moved;
  if (const int months = monthsOf(period)) moved = shiftMonths(day, direction * months);
  else moved = localTimeOnDay(day, 0, 0, direction * (period == "week" ? 7 : 1));
  const TimePoint today = startOfLocalDay(now);
  // Only forward steps are capped at today; a step back is returned as computed.
  return direction > 0 && moved > today ? today : moved;
}

}  // namespace velun
