#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/repository.hpp"

namespace velun {

/// One notification to show: a reminder's (its id set, so the notification can act on it) or a plain one.
struct ReminderNotice {
  std::string reminderId;
  std::string title;
  std::string body;
};

/// This device's reminder delivery: the pending reminders it watches and the tick that rings them.
/// Refreshes and ticks may come from several threads; they run one at a time.
class ReminderSchedule {
 public:
  /// Shows one notification; called from the ticking thread.
  using Notify = std::function<void(const ReminderNotice& notice)>;

  explicit ReminderSchedule(Notify notify) : notify_(std::move(notify)) {}

  /// Rebuilds the schedule from the pending reminders of all programs, rolling passed daily ones on
  /// (only those that fell due before the last tick: newer ones ring on the next). Yields
  /// `remindersInfo`: {scheduled, here} or {error}.
  Json refresh(Repository& repo);

  /// Rings what is due. Yields true when anything was due.
  bool tick(Repository& repo);

  /// Whether this device rings (`notify_here` not "0"), as of the last refresh.
  [[nodiscard]] bool here() const;

 private:
  struct Entry {
    std::string id;
    TimePoint at;
  };

  mutable std::mutex mutex_;
  std::vector<Entry> scheduled_;
  std::optional<TimePoint> last_tick_;
  bool here_ = false;
  Notify notify_;
};

}  // namespace velun
