#pragma once

#include <string>
#include <vector>

#include "core/storage/repository.hpp"

namespace velun {

/// "[Напоминания:" with one line per pending or fired reminder of the program by time, then "]";
/// '' when there are none.
[[nodiscard]] std::string remindersBlock(const Repository& repo, TimePoint now);

/// Open reminders near the new records: due from 12 hours before to 1 hour after now, sharing a word stem
/// with the records. Each row carries `missed` and `when`.
[[nodiscard]] Rows nearReminderRows(const Repository& repo, const Rows& events, TimePoint now);

/// The same as lines for the model: "[prefix] when text" (+ " (прозвенело, не отмечено)").
[[nodiscard]] std::vector<std::string> nearReminders(const Repository& repo, const Rows& events, TimePoint now);

/// The five-letter stems (lower case, "ё" as "е") of the words of at least four letters.
[[nodiscard]] std::vector<std::u32string> wordStems(std::string_view text);

/// The body of a reminder's notification: "ИИ-велунор · " and the device's name, or "ПК".
[[nodiscard]] std::string notificationBody(const std::string& device_name);

}  // namespace velun
