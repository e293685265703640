/*
 * Lets the model set a reminder and close one. remindTool works out the moment, checks that it
 * lies in the future and that the awaited record types exist, and only then stores the reminder.
 * cancelReminderTool finds a reminder by its id prefix and either acknowledges or cancels it. A
 * refusal returns before anything is changed and tells the model what was wrong.
 */
#include "core/assistant/tools/reminder_tools.hpp"

#include <chrono>

#include "core/assistant/tools/tool_rules.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/types.hpp"
#include "core/reminders/reminders.hpp"

namespace velun {
namespace {

// "H:MM" or "HH:MM": hours and minutes.
std::optional<std::pair<int, int>> clockOf(const std::string& text) {
  const size_t colon = text.find(':');
  // The colon must stand at index 1 or 2 with exactly two characters after it: "7:30" has size 1 +
  // 3 and "07:30" has size 2 + 3, while "7:5" and "07:30:00" fail.
  if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3) return std::nullopt;
  // With nothing but digits around the colon, the stoi calls below cannot throw.
  for (size_t at = 0; at < text.size(); ++at) {
    if (at != colon && (text[at] < '0' || text[at] > '9')) return std::nullopt;
  }
  const int hour = std::stoi(text.substr(0, colon));
  const int minute = std::stoi(text.substr(colon + 1));
  if (hour > 23 || minute > 59) return std::nullopt;
  return std::pair{hour, minute};
}

// A positive `in_minutes` wins over `at`; zero or a negative number counts as not given and `at`
// is read instead.
std::optional<TimePoint> reminderTime(const Json& args, TimePoint now) {
  const std::optional<double> in_minutes = numberArgument(args, "in_minutes");
  if (in_minutes && *in_minutes > 0) {
    // Fractions are kept, so 1.5 adds 90 seconds.
    TimePoint at = now + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double, std::ratio<60>>(*in_minutes));
    // On to the next whole minute when it has seconds.
    const auto into_minute = at.time_since_epoch() % std::chrono::minutes(1);
    // Rounds up: 12:00:20 plus 10 minutes is 12:10:20, 20 seconds into the minute, so 40 seconds
    // are added and it becomes 12:11:00.
    if (into_minute != TimePoint::duration::zero()) at += std::chrono::minutes(1) - into_minute;
    return at;
  }
  const std::string text = trim(textArgument(args, "at"));
  if (text.empty()) return std::nullopt;
  if (const auto clock = clockOf(text)) {
    TimePoint at = localTimeOnDay(now, clock->first, clock->second);
    // A clock time that has passed, or is exactly now, means tomorrow: at 14:00 "13:30" moves one
    // day on.
    if (at <= now) at = localTimeOnDay(now, clock->first, clock->second, 1);
    return at;
  }
  // An ISO time is not moved on when it lies in the past; remindTool refuses it.
  return parseIsoTime(text);
}

// Each entry "code" or "code:name", from a list or a comma-separated text.
std::vector<std::string> expectsOf(const Json& args) {
  const Json given = args.is_object() ? args.value("expects", Json()) : Json();
  if (given.is_string()) return splitList(given.get<std::string>());
  std::vector<std::string> entries;
  if (given.is_array()) {
    for (const Json& entry : given) {
      // Entries that are not text, or are blank, are dropped without a refusal.
      if (!entry.is_string()) continue;
      std::string trimmed = trim(entry.get<std::string>());
      if (!trimmed.empty()) entries.push_back(std::move(trimmed));
    }
  }
  return entries;
}

}  // namespace

ToolResult remindTool(const Json& args, ToolContext& ctx) {
  const auto at = reminderTime(args, ctx.now);
  if (!at || *at <= ctx.now) return refused("Нужно время в будущем: in_minutes или at.");
  const std::string text = trim(textArgument(args, "text"));
  if (text.empty()) return refused("Нужен текст напоминания.");
  const std::vector<std::string> expects = expectsOf(args);
  if (!expects.empty()) {
    const Rows types = loadTypes(ctx.repo);
    std::vector<std::string> codes, unknown;
    for (const Row& type : types) codes.push_back(type.value("code", ""));
    for (const std::string& entry : expects) {
      // Only the part before the colon is checked: "med:Метформин" is looked up as "med", and an
      // entry without a colon is taken whole. The item name is stored unchecked.
      const std::string code = trim(entry.substr(0, entry.find(':')));
      if (std::find(codes.begin(), codes.end(), code) == codes.end()) unknown.push_back(code);
    }
    if (!unknown.empty()) {
      // The answer lists the existing codes, so the model can correct itself in the next call.
      return refused("expects: нет типов " + joinText(unknown, ", ") + ". Есть: " + joinText(codes, ", ") + ".");
    }
  }
  const std::string joined = joinText(expects, ", ");
  const std::string at_text = localIsoTime(*at);
  // `expects` is stored as one comma-separated text. A `repeat` other than "daily" is stored as
  // "none".
  const std::string id = addReminder(ctx.repo, {.at = at_text,
                                                .text = text,
                                                .repeat = textArgument(args, "repeat") == "daily" ? "daily" : "none",
                                                .messageId = ctx.anchorMessage.empty() ? Json() : Json(ctx.anchorMessage),
                                                .createdBy = "ai",
                                                .expects = joined});
  ToolResult result;
  result.content = "Напоминание " + idTagOf(id) + " на " + dayLabel(at_text, ctx.now) + ": " + withFullStop(text) +
                   (joined.empty() ? "" : " Закроется само записями: " + joined + ".");
  result.extra = {{"reminder", {{"at", at_text}, {"text", text}}}, {"reminderId", id}};
  return result;
}

ToolResult cancelReminderTool(const Json& args, ToolContext& ctx) {
  const auto reminder = findReminderByPrefix(ctx.repo, idArgument(args.is_object() ? args.value("id", Json()) : Json()));
  if (!reminder) return refused("Такого напоминания нет.");
  const std::string id = (*reminder)["id"];
  const std::string text = (*reminder).value("text", "");
  const Json done = args.is_object() ? args.value("done", Json()) : Json();
  ToolResult result;
  // Both the boolean and the text "true" count as done. Anything else, an omitted `done` included,
  // cancels the reminder.
  if (done == true || done == "true") {
    ackReminder(ctx.repo, id);
    result.content = (*reminder).value("repeat", "") == "daily" ? "Отмечено на сегодня (ежедневное остаётся): " + withFullStop(text)
                                                                : "Выполнено: " + withFullStop(text);
  } else {
    cancelReminder(ctx.repo, id);
    result.content = "Отменено: " + withFullStop(text);
  }
  return result;
}

}  // namespace velun
