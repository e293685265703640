/*
 * Runs reminder delivery on three workers: one for refreshes, one for ticks, one for the test
 * notification. A request is debounced into refreshNow, which rebuilds the schedule, publishes its
 * info and, where the schedule is kept here, starts the ticker or ticks at once. The mutex guards
 * only the three started flags, so each worker is started once until stop() clears them.
 */
#include "core/app/reminder_service.hpp"

#include "core/app/app_core.hpp"
#include "core/journal/type_rows.hpp"
#include "core/reminders/reminders.hpp"

namespace velun {
namespace {

constexpr auto kDebounce = std::chrono::milliseconds(300);
constexpr auto kTickPeriod = std::chrono::seconds(15);
// The status line of sendTestNotification names these 10 seconds in words, so the two change
// together.
constexpr auto kTestDelay = std::chrono::seconds(10);
// Used as both period and first delay, it leaves a worker idle for a year unless an extra run is
// asked for.
constexpr auto kNever = std::chrono::hours(24 * 365);

}  // namespace

ReminderService::ReminderService(AppCore& app)
    : app_(app), schedule_([this](const ReminderNotice& notice) {
        // The target is looked up at delivery, so it may be set after construction; until then
        // notices are dropped.
        if (notify_) notify_(notice);
      }) {}

void ReminderService::requestRefresh() {
  {
    std::lock_guard lock(mutex_);
    if (!refresher_started_) {
      refresher_.start(kNever, [this] { refreshNow(); }, kNever);
      refresher_started_ = true;
    }
  }
  refresher_.debounce(kDebounce);
}

Json ReminderService::refreshNow() {
  Repository repo = app_.repo();
  const Json info = schedule_.refresh(repo);
  app_.state().update(Json{{"remindersInfo", info}});
  app_.state().bump("remRev");
  if (!schedule_.here()) return info;
  bool start_ticker = false;
  {
    std::lock_guard lock(mutex_);
    // The flag is tested and set under one lock, so of two refreshes at once only one starts the
    // ticker.
    start_ticker = !ticking_;
    ticking_ = true;
  }
  // The ticker's first run is this refresh's tick.
  if (start_ticker) ticker_.start(kTickPeriod, [this] { tickNow(); });
  else tickNow();
  return info;
}

void ReminderService::tickNow() {
  Repository repo = app_.repo();
  if (schedule_.tick(repo)) {
    app_.state().bump("remRev");
    app_.bumpDataRev();
  }
}

bool ReminderService::act(const std::string& reminder_id, NoticeAction action) {
  Repository repo = app_.repo();
  const auto row = getReminder(repo, reminder_id);
  // Closed meanwhile (in the bell, by a record, on another device): the press changes nothing.
  const std::string status = row ? textOf(*row, "status") : "";
  const bool live = row && (*row)["deleted"] != 1 && (status == "pending" || status == "fired");
  if (live) {
    // A daily reminder's snoozed copy belongs to the reminder's program, not to the one on screen.
    repo.context().profileId = textOf(*row, "profile_id");
    if (action == NoticeAction::Done) ackReminder(repo, reminder_id);
    else snoozeReminder(repo, reminder_id, 15);
    app_.bumpDataRev();
  }
  // Runs for a press that changed nothing too, so a notice that outlived its reminder still leads
  // to an update.
  app_.afterTurn();
  return live;
}

std::string ReminderService::sendTestNotification(bool allowed) {
  if (!allowed) return "уведомления запрещены в настройках системы";
  {
    std::lock_guard lock(mutex_);
    if (!test_started_) {
      test_notice_.start(kNever, [this] {
        if (notify_) notify_({"", "Проверка: напоминания доходят", "ИИ-велунор"});
      }, kNever);
      test_started_ = true;
    }
  }
  test_notice_.runSoon(kTestDelay);
  return "через 10 секунд придёт проверочное уведомление";
}

void ReminderService::stop() {
  // The refresher goes first because its job can start the ticker. The mutex is not held yet:
  // stopping waits for a running job, and a refresh takes this mutex, so holding it would
  // deadlock.
  refresher_.stop();
  ticker_.stop();
  test_notice_.stop();
  std::lock_guard lock(mutex_);
  refresher_started_ = false;
  ticking_ = false;
  test_started_ = false;
}

}  // namespace velun
