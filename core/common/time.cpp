/*
 * Turns instants into local or UTC text and ISO text back into instants, with calendar arithmetic
 * and Russian day names on top. Writing cuts an instant into whole seconds and milliseconds, then
 * uses the platform's calendar breakdown. Reading tries a fixed-position parser first and falls
 * back to a tolerant scanner that moves one position through the text. Local results depend on the
 * process's time zone, and apart from LocalDayCursor nothing here keeps state between calls.
 */
#include "core/common/time.hpp"

#include <array>
#include <cstdio>
#include <ctime>

namespace velun {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct Split {
  std::time_t secs;
  int millis;
};

// Rounds toward the past, so the millisecond part stays within 0–999 before 1970 too. One
// millisecond before the epoch divides to 0 and −1; the correction makes it second −1 plus 999.
Split split(TimePoint at) {
  auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
  auto secs = ms / 1000;
  auto rem = ms % 1000;
  if (rem < 0) {
    rem += 1000;
    secs -= 1;
  }
  return {static_cast<std::time_t>(secs), static_cast<int>(rem)};
}

std::tm localParts(std::time_t secs) {
  std::tm parts{};
  localtime_r(&secs, &parts);
  return parts;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long daysFromCivil(long year, unsigned month, unsigned day) {
  // Counts the year from March, so January and February belong to the year before and the leap day
  // falls last, where it shifts no other month.
  year -= month <= 2 ? 1 : 0;
  // An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
  // negative years, which keeps yoe within 0–399.
  const long era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The last constant puts day zero at 1970-01-01: that date gives era 4, yoe 369, doy 306 and doe
  // 135080, and 584388 + 135080 − 719468 is 0.
  return era * 146097 + static_cast<long>(doe) - 719468;
}

// Plain ASCII tests: the <cctype> ones go through the locale on every character, and every row's
// time passes here.
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Takes exactly `count` digits and changes `pos` and `out` only on success. With a count of 2,
// "3-" is refused.
bool readDigits(std::string_view text, size_t& pos, size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (size_t idx = 0; idx < count; ++idx) {
    char c = text[pos + idx];
    if (!isDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  out = value;
  return true;
}

// Moves only on a match, so it serves for a required separator when the result is tested and for
// an optional one otherwise.
bool expect(std::string_view text, size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

bool validDate(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int limit = kDays[static_cast<size_t>(month - 1)];
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && leap) limit = 29;
  return day <= limit;
}

// Clock and calendar parts (0–99) are written on every journal row: no format string to read.
std::string twoDigits(int value) {
  if (value < 0 || value > 99) return std::to_string(value);
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

std::string localIsoTime(TimePoint at) {
  auto [secs, millis] = split(at);
  std::tm parts = localParts(secs);
  // tm_gmtoff counts seconds east of UTC. The sign is taken off first, since quotient and
  // remainder of a negative would each carry a minus: −210 minutes is written -03:30.
  long offset_min = parts.tm_gmtoff / 60;
  char sign = offset_min < 0 ? '-' : '+';
  if (offset_min < 0) offset_min = -offset_min;
  std::array<char, 96> buf{};
  std::snprintf(buf.data(), buf.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis, sign,
                offset_min / 60, offset_min % 60);
  return buf.data();
}

std::string utcIsoTime(TimePoint at) {
  auto [secs, millis] = split(at);
  std::tm parts{};
  gmtime_r(&secs, &parts);
  std::array<char, 96> buf{};
  std::snprintf(buf.data(), buf.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
  return buf.data();
}

namespace {

// The shape every stored time has (localIsoTime's, e.g. 2025-03-01T08:05:00.000+03:00), read at fixed
// places: lists parse one per row. Anything else, or a field out of range, goes the general way.
std::optional<TimePoint> parseStoredTime(std::string_view text) {
  // The length test comes first because every index after it relies on 29 characters being there.
  if (text.size() != 29 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || (text[23] != '+' && text[23] != '-') || text[26] != ':') {
    return std::nullopt;
  }
  for (size_t at : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22, 24, 25, 27, 28}) {
    if (!isDigit(text[at])) return std::nullopt;
  }
  const auto number = [&](size_t from, size_t count) {
    int value = 0;
    for (size_t at = from; at < from + count; ++at) value = value * 10 + (text[at] - '0');
    return value;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // A refusal here isn't final: parseIsoTime rereads the text, and its wider limits accept 24:00
  // or second 60.
  if (!validDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // The offset says how far the written clock is ahead of UTC, so it is subtracted below: 08:05 at
  // +03:00 is 05:05 UTC.
  const long offset = (text[23] == '-' ? -1L : 1L) * (number(24, 2) * 3600L + number(27, 2) * 60L);
  const long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const auto secs = static_cast<std::time_t>(days * 86400L + hour * 3600L + minute * 60L + second - offset);
  return TimePoint(duration_cast<TimePoint::duration>(seconds(secs) + milliseconds(number(20, 3))));
}

}  // namespace

// Also accepts leading blanks, a space or lower-case t before the time, missing seconds and a
// comma before the fraction. The whole text must be used up, so trailing words make it fail. A
// bare date keeps zero clock fields and takes the local branch.
std::optional<TimePoint> parseIsoTime(std::string_view text) {
  if (auto stored = parseStoredTime(text)) return stored;
  size_t pos = 0;
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
      !expect(text, pos, '-') || !readDigits(text, pos, 2, day) || !validDate(year, month, day)) {
    return std::nullopt;
  }
  bool has_offset = false;
  long offset_secs = 0;
  if (pos < text.size() && (text[pos] == 'T' || text[pos] == 't' || text[pos] == ' ')) {
    ++pos;
    if (!readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute)) {
      return std::nullopt;
    }
    if (expect(text, pos, ':')) {
      if (!readDigits(text, pos, 2, second)) return std::nullopt;
      if (expect(text, pos, '.') || expect(text, pos, ',')) {
        // Digits weigh 100, 10, 1 and then 0, so a short fraction scales up and extra digits are
        // cut, not rounded: .5 gives 500 and .1239 gives 123.
        int scale = 100;
        size_t digits = 0;
        while (pos < text.size() && isDigit(text[pos])) {
          millis += (text[pos] - '0') * scale;
          scale /= 10;
          ++pos;
          ++digits;
        }
        if (digits == 0) return std::nullopt;
      }
    }
    // Hour 24 and second 60 roll over in the sums below: 2025-03-01T24:00Z is midnight on 2 March.
    if (hour > 24 || minute > 59 || second > 60) return std::nullopt;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
      ++pos;
      has_offset = true;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      int sign = text[pos] == '-' ? -1 : 1;
      ++pos;
      int off_h = 0, off_m = 0;
      if (!readDigits(text, pos, 2, off_h)) return std::nullopt;
      // The result is ignored because the colon is optional: +03:00 and +0300 read alike.
      expect(text, pos, ':');
      if (!readDigits(text, pos, 2, off_m)) return std::nullopt;
      has_offset = true;
      offset_secs = sign * (off_h * 3600L + off_m * 60L);
    }
  }
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  if (pos != text.size()) return std::nullopt;

  std::time_t secs = 0;
  if (has_offset) {
    long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    secs = static_cast<std::time_t>(days * 86400L + hour * 3600L + minute * 60L + second - offset_secs);
  } else {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative flag makes mktime work out whether summer time applies on that date; the zero
    // left by the initialiser would claim standard time.
    parts.tm_isdst = -1;
    secs = std::mktime(&parts);
  }
  return TimePoint(duration_cast<TimePoint::duration>(seconds(secs) + milliseconds(millis)));
}

std::string clockTime(TimePoint at) {
  std::tm parts = localParts(split(at).secs);
  return twoDigits(parts.tm_hour) + ':' + twoDigits(parts.tm_min);
}

std::string clockTime(std::string_view text) {
  auto at = parseIsoTime(text);
  return at ? clockTime(*at) : std::string();
}

std::string dayMonth(TimePoint at) {
  std::tm parts = localParts(split(at).secs);
  return twoDigits(parts.tm_mday) + "." + twoDigits(parts.tm_mon + 1);
}

namespace {
constexpr std::array<const char*, 12> kShortMonths{"янв.", "февр.", "мар.",  "апр.", "мая",   "июн.",
                                                   "июл.", "авг.",  "сент.", "окт.", "нояб.", "дек."};
}  // namespace

std::string shortMonthName(TimePoint at) {
  return kShortMonths[static_cast<size_t>(localParts(split(at).secs).tm_mon)];
}

std::string shortMonthDay(TimePoint at, bool with_year) {
  std::tm parts = localParts(split(at).secs);
  std::string text = std::to_string(parts.tm_mday) + " " + kShortMonths[static_cast<size_t>(parts.tm_mon)];
  if (with_year) text += " " + std::to_string(parts.tm_year + 1900) + " г.";
  return text;
}

std::string localDate(TimePoint at) {
  std::tm parts = localParts(split(at).secs);
  std::array<char, 48> buf{};
  std::snprintf(buf.data(), buf.size(), "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
  return buf.data();
}

// Clocks at +14:00 and −12:00 are 26 hours apart, so this date is no later than the one written at
// either. For 2025-03-10T01:00+14:00, seen from a +14:00 zone, it is 2025-03-08, the date a −12:00
// clock shows. A bare date also sorts before any time on that day, being its prefix.
std::string textFloor(TimePoint at) { return localDate(at - std::chrono::hours(26)); }

// Works on calendar fields rather than 24-hour steps, so days of 23 or 25 hours don't shift the
// result. mktime normalises a day outside the month: 31 March with an offset of 1 becomes 1 April.
TimePoint localTimeOnDay(TimePoint day, int hour, int minute, int day_offset) {
  std::tm parts = localParts(split(day).secs);
  parts.tm_mday += day_offset;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = 0;
  parts.tm_isdst = -1;
  return TimePoint(duration_cast<TimePoint::duration>(seconds(std::mktime(&parts))));
}

TimePoint startOfLocalDay(TimePoint at) { return localTimeOnDay(at, 0, 0); }

// The cached day runs from start_ up to but not including end_; an empty day_ means nothing is
// cached yet. Call this before start() or end(). The returned reference is to the member, so its
// text changes when a later call moves to another day.
const std::string& LocalDayCursor::of(TimePoint at) {
  if (day_.empty() || at < start_ || at >= end_) {
    start_ = startOfLocalDay(at);
    end_ = localTimeOnDay(start_, 0, 0, 1);
    day_ = localDate(at);
  }
  return day_;
}

// Compares dates, not elapsed time, so 23:59 to 00:01 the next night counts as 1.
long calendarDaysBetween(TimePoint from, TimePoint to) {
  std::tm a = localParts(split(from).secs);
  std::tm b = localParts(split(to).secs);
  return daysFromCivil(b.tm_year + 1900, static_cast<unsigned>(b.tm_mon + 1), static_cast<unsigned>(b.tm_mday)) -
         daysFromCivil(a.tm_year + 1900, static_cast<unsigned>(a.tm_mon + 1), static_cast<unsigned>(a.tm_mday));
}

namespace {

// Today and the days on either side have words of their own; others are named by their date.
const char* nearDayWord(long days_from_today) {
  switch (days_from_today) {
    case 0: return "сегодня";
    case -1: return "вчера";
    case 1: return "завтра";
    default: return nullptr;
  }
}

}  // namespace

std::string dayLabel(std::string_view text, TimePoint now) {
  auto at = parseIsoTime(text);
  if (!at) return {};
  static constexpr std::array<const char*, 7> kWeekdays{"вс", "пн", "вт", "ср", "чт", "пт", "сб"};
  std::tm parts = localParts(split(*at).secs);
  std::tm today = localParts(split(now).secs);
  std::string label = kWeekdays[static_cast<size_t>(parts.tm_wday)];
  label += " " + twoDigits(parts.tm_mday) + "." + twoDigits(parts.tm_mon + 1);
  if (parts.tm_year != today.tm_year) label += "." + std::to_string(parts.tm_year + 1900);
  if (const char* word = nearDayWord(calendarDaysBetween(now, *at))) label += std::string(" (") + word + ")";
  return label + " " + clockTime(*at);
}

std::string dayWord(TimePoint at, TimePoint now) {
  const char* word = nearDayWord(calendarDaysBetween(now, at));
  return word ? word : dayMonth(at);
}

std::string dayInWords(TimePoint at) {
  static constexpr std::array<const char*, 7> kWeekdays{"воскресенье", "понедельник", "вторник", "среда",
                                                        "четверг",     "пятница",     "суббота"};
  static constexpr std::array<const char*, 12> kMonths{"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                                       "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
  std::tm parts = localParts(split(at).secs);
  return std::string(kWeekdays[static_cast<size_t>(parts.tm_wday)]) + ", " + std::to_string(parts.tm_mday) + " " +
         kMonths[static_cast<size_t>(parts.tm_mon)];
}

// Reads only the first ten characters, so a time or offset after them is ignored: 2025-03-01T08:05
// yields 23:59:00.000 local time on that date.
std::optional<std::string> endOfDayStamp(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  auto midnight = parseIsoTime(text.substr(0, 10));
  if (!midnight) return std::nullopt;
  std::tm parts = localParts(split(*midnight).secs);
  parts.tm_hour = 23;
  parts.tm_min = 59;
  parts.tm_sec = 0;
  // Midnight's summer-time flag is dropped, since on the day of a clock change the evening can
  // have another offset.
  parts.tm_isdst = -1;
  std::time_t secs = std::mktime(&parts);
  return localIsoTime(TimePoint(duration_cast<TimePoint::duration>(seconds(secs))));
}

}  // namespace velun
