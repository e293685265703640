#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/repository.hpp"

namespace velun {

/// A reminder to add: `at` is a local ISO time; `expects` the records it waits for ("glucose, med:Метформин").
struct NewReminder {
  std::string at{};
  std::string text{};
  std::string repeat = "none";
  Json messageId{};
  std::string createdBy = "user";
  std::string expects{};
};

/// Inserts a pending reminder of the current program (text trimmed, repeat "daily" or "none", an
/// empty `expects` as null), marked as a test one in test mode. Yields its id.
std::string addReminder(Repository& repo, const NewReminder& reminder);

/// Live reminders of that status, of the current program or of all, by time.
[[nodiscard]] Rows listReminders(const Repository& repo, std::string_view status = "pending", bool all_programs = false);

/// Writes each of `status`, `at`, `fired_at`, `ack_at` present in `changes`, with a fresh stamp.
void setReminder(Repository& repo, std::string_view id, const Json& changes);

/// Fired, or rang (`fired_at`) and not acknowledged since.
[[nodiscard]] bool isMissed(const Row& reminder);

/// Live pending and fired reminders of the program by time, each with `missed`.
[[nodiscard]] Rows listBellReminders(const Repository& repo);

/// Daily: acknowledged for now; otherwise done.
void ackReminder(Repository& repo, std::string_view id);

/// Again in `minutes`: a daily one is acknowledged and gets a one-time copy at the new time.
void snoozeReminder(Repository& repo, std::string_view id, int minutes = 15);

/// Cancelled, acknowledged now.
void cancelReminder(Repository& repo, std::string_view id);

/// The row in any program and state, or nothing.
[[nodiscard]] std::optional<Row> getReminder(const Repository& repo, std::string_view id);

/// The one live reminder of the program whose id starts with `text` (4 to 36 of hex digits and "-").
[[nodiscard]] std::optional<Row> findReminderByPrefix(const Repository& repo, std::string_view text);

/// The next occurrence of a daily reminder after `now`: its clock time on the following calendar days.
[[nodiscard]] TimePoint nextOccurrence(TimePoint at, TimePoint now);

/// Closes the reminders the record fulfils; yields [{id, text}] of those closed.
std::vector<Json> closeRemindersByEvent(Repository& repo, std::string_view event_id);

/// Installs the closing on every record written (the one path every writer takes) on this store.
void installReminderHooks(RepoShared& shared);

}  // namespace velun
