/*
 * Writes reminders as text lines and picks out those close in time and wording to new records.
 * Both the full block and the near lines start from listBellReminders and tag a row with its short
 * id. nearReminderRows filters by time, then by shared stems, and nearReminders formats what is
 * left.
 */
#include "core/reminders/reminder_lines.hpp"

#include <algorithm>

#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/type_rows.hpp"
#include "core/reminders/reminders.hpp"

namespace velun {
namespace {

std::string tagOf(const Row& row) { return "[" + shortId(textOf(row, "id")) + "]"; }

bool isLetter(char32_t c) {
  // "ё" and "Ё" lie outside the Unicode ranges а–я and А–Я, so they are tested apart.
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'а' && c <= U'я') || (c >= U'А' && c <= U'Я') ||
         c == U'ё' || c == U'Ё';
}

}  // namespace

std::vector<std::u32string> wordStems(std::string_view text) {
  const std::u32string letters = toCodePoints(normalizeText(text));
  std::vector<std::u32string> stems;
  size_t start = 0;
  // One step past the end closes a word that runs up to the end of the text.
  for (size_t at = 0; at <= letters.size(); ++at) {
    if (at < letters.size() && isLetter(letters[at])) continue;
    // The cut lets different endings match: "таблетка" and "таблетки" both give "табле".
    if (at - start >= 4) stems.push_back(letters.substr(start, 5));
    start = at + 1;
  }
  return stems;
}

std::string remindersBlock(const Repository& repo, TimePoint now) {
  const Rows reminders = listBellReminders(repo);
  if (reminders.empty()) return "";
  std::string block = "[Напоминания:";
  for (const Row& reminder : reminders) {
    const bool daily = textOf(reminder, "repeat") == "daily";
    std::string line = tagOf(reminder) + " " +
                       (daily ? clockTime(textOf(reminder, "at")) + " ежедневно" : dayLabel(textOf(reminder, "at"), now)) +
                       " — " + textOf(reminder, "text");
    if (reminder["missed"] == true) {
      const std::string fired = textOf(reminder, "fired_at");
      // A daily line shows its set clock time, so the time it rang is added; a one-off already has
      // its day label.
      line += " (прозвенело" + (daily && !fired.empty() ? " в " + clockTime(fired) : std::string()) + ", не отмечено)";
    }
    block += "\n" + line;
  }
  return block + "]";
}

Rows nearReminderRows(const Repository& repo, const Rows& events, TimePoint now) {
  // With no events there are no stems, and so no reminder is near.
  std::vector<std::u32string> stems;
  for (const Row& event : events) {
    const std::string words = textOf(event, "type_name") + " " + textOf(event, "type_code") + " " +
                              textOf(event, "item_name") + " " + textOf(event, "quote");
    for (auto& stem : wordStems(words)) stems.push_back(std::move(stem));
  }
  Rows near;
  for (Row& reminder : listBellReminders(repo)) {
    const bool daily = textOf(reminder, "repeat") == "daily";
    const bool missed = reminder["missed"] == true;
    // A daily reminder passes only when missed, and is then timed by its ring rather than by `at`.
    if (daily && !missed) continue;
    const std::string fired = textOf(reminder, "fired_at");
    const std::string when = daily && !fired.empty() ? fired : textOf(reminder, "at");
    const auto at = parseIsoTime(when);
    // At 14:00 the window runs from 02:00 to 15:00, both ends included; a row with an unreadable
    // time is skipped.
    if (!at || *at < now - std::chrono::hours(12) || *at > now + std::chrono::hours(1)) continue;
    const auto own = wordStems(textOf(reminder, "text"));
    const bool shared = std::any_of(own.begin(), own.end(), [&](const std::u32string& stem) {
      return std::find(stems.begin(), stems.end(), stem) != stems.end();
    });
    if (!shared) continue;
    // Kept on the row so that nearReminders prints the very time the window was checked against.
    reminder["when"] = when;
    near.push_back(std::move(reminder));
  }
  return near;
}

std::vector<std::string> nearReminders(const Repository& repo, const Rows& events, TimePoint now) {
  std::vector<std::string> lines;
  for (const Row& reminder : nearReminderRows(repo, events, now)) {
    lines.push_back(tagOf(reminder) + " " + dayLabel(textOf(reminder, "when"), now) + " " + textOf(reminder, "text") +
                    (reminder["missed"] == true ? " (прозвенело, не отмечено)" : ""));
  }
  return lines;
}

std::string notificationBody(const std::string& device_name) {
  // A name of blanks only counts as none.
  const std::string name = trim(device_name);
  return "ИИ-велунор · " + (name.empty() ? std::string("ПК") : name);
}

}  // namespace velun
