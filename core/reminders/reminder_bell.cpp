/*
 * Turns reminder rows into the JSON the bell draws, and reads the clock time typed in its form.
 * bellView takes the rows in the order they are listed and puts them through bellRow for the
 * missed list, the list ahead, or both; the first row of a list can supply the headline. `now` is
 * passed down, so one view judges its rows by the same moment.
 */
#include "core/reminders/reminder_bell.hpp"

#include <cctype>
#include <map>

#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/type_rows.hpp"
#include "core/reminders/reminders.hpp"

namespace velun {
namespace {

constexpr size_t kHeadlineLongest = 26;

using TypeNames = std::map<std::string, std::string, std::less<>>;

// Deleted types are left out, so an expectation that names one without an item shows the bare
// code.
TypeNames typeNames(const Repository& repo) {
  TypeNames names;
  for (const Row& type :
       repo.db().select("SELECT code, name FROM types WHERE profile_id = ? AND deleted = 0", {repo.profileId()})) {
    names[textOf(type, "code")] = textOf(type, "name");
  }
  return names;
}

// "ждёт: ✓ Глюкоза, Метформин": each expectation by its item, else its type's name, else its code.
std::string waitsText(const Row& reminder, const TypeNames& names) {
  const Json met = parseJsonOr(textOf(reminder, "expects_met"), Json::array());
  std::vector<std::string> shown;
  for (const std::string& expectation : splitList(textOf(reminder, "expects"))) {
    // "med: Метформин" splits into the code "med" and the label "Метформин"; without a colon the
    // whole text is the code.
    const size_t colon = expectation.find(':');
    const std::string code = trim(std::string_view(expectation).substr(0, colon));
    std::string label = colon == std::string::npos ? "" : trim(std::string_view(expectation).substr(colon + 1));
    if (label.empty()) {
      const auto name = names.find(code);
      label = name != names.end() && !name->second.empty() ? name->second : code;
    }
    bool done = false;
    if (met.is_array()) {
      // The tick depends on the whole expectation, code and item together, not on the label shown.
      for (const Json& one : met) done = done || (one.is_string() && trim(one.get<std::string>()) == expectation);
    }
    shown.push_back((done ? "✓ " : "") + label);
  }
  return "ждёт: " + joinText(shown, ", ");
}

// The time a row shows: when a missed one rang, else when it goes off.
TimePoint rowTime(const Row& reminder, bool missed) {
  const std::string fired = textOf(reminder, "fired_at");
  // A missed row without `fired_at` falls back to `at`. An unreadable time becomes the clock's
  // zero point below, so the row is still built.
  const auto at = parseIsoTime(missed && !fired.empty() ? fired : textOf(reminder, "at"));
  return at ? *at : TimePoint{};
}

Json bellRow(const Row& reminder, bool missed, TimePoint now, const TypeNames& names) {
  const std::string text = textOf(reminder, "text");
  Json tags = Json::array();
  if (textOf(reminder, "repeat") == "daily") tags.push_back(Json{{"text", "ежедневно"}});
  if (!trim(textOf(reminder, "expects")).empty()) {
    tags.push_back(Json{{"text", waitsText(reminder, names)},
                        {"hint", "Закроется само, когда эти записи появятся в журнале"}});
  }
  return Json{{"id", textOf(reminder, "id")},
              {"time", bellRowTime(rowTime(reminder, missed), now)},
              {"text", text},
              {"tags", std::move(tags)},
              {"cancelLabel", "Отменить: " + text}};
}

}  // namespace

std::string bellRowTime(TimePoint at, TimePoint now) {
  // Calendar days count, not hours: at 23:50 a reminder for 00:10 already gets its date.
  if (calendarDaysBetween(now, at) == 0) return clockTime(at);
  return shortMonthDay(at) + " " + clockTime(at);
}

TimePoint bellFormTime(std::string_view clock, TimePoint now) {
  const std::string text = trim(clock);
  // The length is tested first to keep the indexing in range, and the digit tests keep stoi from
  // throwing. "9:05" is refused for having four characters.
  const bool shaped = text.size() == 5 && text[2] == ':' && std::isdigit(static_cast<unsigned char>(text[0])) &&
                      std::isdigit(static_cast<unsigned char>(text[1])) &&
                      std::isdigit(static_cast<unsigned char>(text[3])) && std::isdigit(static_cast<unsigned char>(text[4]));
  // -1 sends malformed text to the same refusal as "24:00".
  const int hour = shaped ? std::stoi(text.substr(0, 2)) : -1;
  const int minute = shaped ? std::stoi(text.substr(3, 2)) : -1;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) throw UserError("время напоминания — в виде ЧЧ:ММ");
  const TimePoint today = localTimeOnDay(now, hour, minute);
  // At 14:30, "14:31" means today but "14:30" means tomorrow, as an equal time is not later.
  return today > now ? today : localTimeOnDay(now, hour, minute, 1);
}

Json bellView(const Repository& repo, TimePoint now) {
  const Rows rows = listBellReminders(repo);
  // The types are queried only if some row has expectations to label.
  bool any_expects = false;
  for (const Row& row : rows) any_expects = any_expects || !textOf(row, "expects").empty();
  const TypeNames names = any_expects ? typeNames(repo) : TypeNames{};

  Json missed = Json::array();
  Json ahead = Json::array();
  Json headline_missed;
  Json headline_ahead;
  for (const Row& row : rows) {
    const bool is_missed = row["missed"] == true;
    if (is_missed) {
      missed.push_back(bellRow(row, true, now, names));
      if (headline_missed.is_null()) headline_missed = missed.back();
    }
    // Not an else: a missed daily reminder that is pending again goes into both lists, timed by
    // `fired_at` in one and by `at` in the other.
    if (textOf(row, "status") == "pending") {
      ahead.push_back(bellRow(row, false, now, names));
      if (headline_ahead.is_null()) headline_ahead = ahead.back();
    }
  }
  const size_t count = rows.size();
  const bool any_missed = !missed.empty();
  // A missed row takes the headline before one ahead; with neither, the headline stays null.
  const Json& first = any_missed ? headline_missed : headline_ahead;
  Json headline;
  if (!first.is_null()) {
    headline = Json{{"time", first["time"]},
                    {"text", cutText(first["text"].get<std::string>(), kHeadlineLongest, kHeadlineLongest - 1)}};
  }
  // The members are built left to right, so the titles read the sizes before the lists are moved
  // out. `count` is taken from the rows, so a reminder in both lists counts once.
  return Json{
      {"count", count},
      {"anyMissed", any_missed},
      {"label", any_missed ? "Пропущено напоминаний: " + std::to_string(missed.size())
                           : "Напоминаний: " + std::to_string(count)},
      {"headline", std::move(headline)},
      {"missedTitle", "Пропущено · " + std::to_string(missed.size())},
      {"aheadTitle", ahead.empty() ? "Впереди ничего нет" : "Впереди"},
      {"missed", std::move(missed)},
      {"ahead", std::move(ahead)},
  };
}

}  // namespace velun
