#pragma once

#include <functional>
#include <string>

#include "core/app/periodic_task.hpp"
#include "core/reminders/reminder_schedule.hpp"

namespace velun {

class AppCore;

/// Reminder delivery on this device: debounced schedule refreshes and the 15-second ticker, each on
/// a worker of its own; what they find goes into the application state.
class ReminderService {
 public:
  using Notify = ReminderSchedule::Notify;

  explicit ReminderService(AppCore& app);
  ~ReminderService() { stop(); }

  /// Where notifications go (the platform's); set before start-up.
  void setNotify(Notify notify) { notify_ = std::move(notify); }

  /// Asks for a refresh; a burst within 300 ms runs once, after its last request.
  void requestRefresh();
  /// Refreshes now (what a request runs); yields `remindersInfo`.
  Json refreshNow();
  /// One tick now, as the ticker runs it.
  void tickNow();
  /// What a notification's button asks for: the bell's «Сделано» or «+15 мин» on that reminder, in any
  /// program. False when the reminder is gone; the bell and the schedule follow either way.
  enum class NoticeAction { Done, Snooze };
  bool act(const std::string& reminder_id, NoticeAction action);
  /// The settings tab's check: a notification 10 seconds from now when notifications are `allowed`.
  /// Yields the status line.
  std::string sendTestNotification(bool allowed);
  void stop();

 private:
  AppCore& app_;
  Notify notify_;
  ReminderSchedule schedule_;
  PeriodicTask refresher_;
  PeriodicTask ticker_;
  PeriodicTask test_notice_;
  bool test_started_ = false;
  bool refresher_started_ = false;
  bool ticking_ = false;
  std::mutex mutex_;
};

}  // namespace velun
