/*
 * Turns typed times into stored local time text or a Russian reason for refusal. A bare time of
 * day has no date, so it is placed relative to a reference moment: the present for an event, the
 * span's end for a start.
 */
#include "core/journal/event_time.hpp"

#include <cctype>

#include "core/common/text.hpp"
#include "core/common/time.hpp"

namespace velun {
namespace {

using std::chrono::minutes;

std::string inputText(const Json& input) {
  if (input.is_string()) return trim(input.get<std::string>());
  if (input.is_null()) return {};
  return input.dump();
}

}  // namespace

std::optional<std::pair<int, int>> parseTimeOfDay(std::string_view text) {
  const size_t sep = text.find_first_of(":.");
  // Requires one or two characters before the separator and exactly two after it, so "8:30" passes
  // while "8:3" and "08:30:00" do not.
  if (sep == std::string_view::npos || sep == 0 || sep > 2 || text.size() != sep + 3) return std::nullopt;
  int hour = 0, minute = 0;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (pos == sep) continue;
    // Checking for digits first keeps stoi below from throwing, and also rejects a second
    // separator.
    if (!std::isdigit(static_cast<unsigned char>(text[pos]))) return std::nullopt;
  }
  hour = std::stoi(std::string(text.substr(0, sep)));
  minute = std::stoi(std::string(text.substr(sep + 1)));
  if (hour > 23 || minute > 59) return std::nullopt;
  return std::make_pair(hour, minute);
}

EventTime resolveEventTime(const Json& input, TimePoint now, bool history) {
  const std::string text = inputText(input);
  TimePoint at = now;
  if (!text.empty()) {
    if (auto clock = parseTimeOfDay(text)) {
      at = localTimeOnDay(now, clock->first, clock->second);
      // At 00:05, "23:50" would be almost a day ahead and so means yesterday, while "00:12" is
      // within the ten minutes and stays today.
      if (at > now + minutes(10)) at = localTimeOnDay(now, clock->first, clock->second, -1);
    } else if (auto parsed = parseIsoTime(text)) {
      at = *parsed;
    } else {
      return {std::nullopt, "не понял время «" + text + "»"};
    }
  }
  if (!history && at > now + minutes(10)) {
    return {std::nullopt, "время " + clockTime(at) + " ещё не наступило (сейчас " + clockTime(now) +
                              ") — событие из будущего не записывается"};
  }
  return {localIsoTime(at), ""};
}

EventTime resolveSpanStart(const Json& input, TimePoint end) {
  const std::string text = inputText(input);
  const std::string refused = "не понял начало отрезка «" + text + "» (или оно позже конца, или отрезок длиннее недели)";
  std::optional<TimePoint> start;
  if (auto clock = parseTimeOfDay(text)) {
    start = localTimeOnDay(end, clock->first, clock->second);
    // For a span ending at 06:00, "22:00" falls after the end on the same day and so moves to the
    // evening before.
    if (*start > end) start = localTimeOnDay(end, clock->first, clock->second, -1);
  } else {
    start = parseIsoTime(text);
  }
  // A start equal to the end and a span of exactly seven days are both still accepted.
  if (!start || *start > end || end - *start > std::chrono::hours(24 * 7)) return {std::nullopt, refused};
  return {localIsoTime(*start), ""};
}

}  // namespace velun
