#include "core/reminders/reminder_schedule.hpp"

#include "core/common/time.hpp"
#include "core/journal/type_rows.hpp"
#include "core/reminders/reminder_lines.hpp"
#include "core/reminders/reminders.hpp"

namespace velun {
Json ReminderSchedule::refresh(Repository& repo) {
  std::lock_guard lock(mutex_);
  try {
    const bool here = repo.getSetting("notify_here", "1") != "0";
    const TimePoint now = repo.now();
    std::vector<Entry> scheduled;
    for (const Row& reminder : listReminders(repo, "pending", true)) {
      const std::string id = textOf(reminder, "id");
      const auto at = parseIsoTime(textOf(reminder, "at"));
      if (!at) continue;
      TimePoint next = *at;
      // A daily occurrence that passed before the last tick (at start: any) is not rung late; one
      // that fell due since waits for the next tick, or a refresh would swallow today's ring.
      const bool passed_unrung = !last_tick_ || *at < *last_tick_;
      if (*at <= now && textOf(reminder, "repeat") == "daily" && passed_unrung) {
        next = nextOccurrence(*at, now);
        repo.db().execute(
            "UPDATE reminders SET at = ?, updated_at = ?, device_id = ? WHERE id = ? AND status = 'pending' AND at = ?",
            {localIsoTime(next), repo.nowIso(), repo.deviceId(), id, reminder["at"]});
      }
      scheduled.push_back({id, next});
    }
    here_ = here;
    scheduled_ = here ? std::move(scheduled) : std::vector<Entry>{};
    if (!last_tick_) last_tick_ = now;
    return Json{{"scheduled", scheduled_.size()}, {"here", here}};
  } catch (const std::exception& error) {
    // The schedule built before stays.
    return Json{{"error", std::string(error.what())}};
  }
}

bool ReminderSchedule::tick(Repository& repo) {
  std::lock_guard lock(mutex_);
  const TimePoint now = repo.now();
  std::vector<Entry> due;
  std::vector<Entry> waiting;
  for (Entry& entry : scheduled_) (entry.at <= now ? due : waiting).push_back(std::move(entry));
  scheduled_ = std::move(waiting);
  const std::string body = notificationBody(repo.getSetting("device_name"));
  for (const Entry& entry : due) {
    const auto row = getReminder(repo, entry.id);
    if (!row || (*row)["deleted"] == 1 || textOf(*row, "status") != "pending") continue;
    const auto at = parseIsoTime(textOf(*row, "at"));
    if (!at) continue;
    if (*at > now) {
      scheduled_.push_back({entry.id, *at});  // moved by another device or the bell meanwhile
      continue;
    }
    const bool daily = textOf(*row, "repeat") == "daily";
    const std::string stamp = repo.nowIso();
    const std::string due_at = textOf(*row, "at");
    // Marked only while still pending at the same time: whoever changed it first (another tick, the
    // bell, a sync) wins, and a ring comes only from the change this tick made.
    int changed = 0;
    if (daily) {
      const TimePoint next = nextOccurrence(*at, now);
      changed = repo.db().execute(
          "UPDATE reminders SET at = ?, fired_at = ?, updated_at = ?, device_id = ? "
          "WHERE id = ? AND status = 'pending' AND at = ?",
          {localIsoTime(next), due_at, stamp, repo.deviceId(), entry.id, due_at});
      if (changed == 1) scheduled_.push_back({entry.id, next});
    } else {
      changed = repo.db().execute(
          "UPDATE reminders SET status = 'fired', fired_at = ?, updated_at = ?, device_id = ? "
          "WHERE id = ? AND status = 'pending' AND at = ?",
          {due_at, stamp, repo.deviceId(), entry.id, due_at});
    }
    if (changed == 1 && notify_) notify_({entry.id, textOf(*row, "text"), body});
  }
  last_tick_ = now;
  return !due.empty();
}

bool ReminderSchedule::here() const {
  std::lock_guard lock(mutex_);
  return here_;
}

}  // namespace velun
