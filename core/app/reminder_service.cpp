#include "core/app/reminder_service.hpp"

#include "core/app/app_core.hpp"

namespace velun {
namespace {

constexpr auto kDebounce = std::chrono::milliseconds(300);
constexpr auto kTickPeriod = std::chrono::seconds(15);

}  // namespace

ReminderService::ReminderService(AppCore& app)
    : app_(app), schedule_([this](const std::string& title, const std::string& body) {
        if (notify_) notify_(title, body);
      }) {}

void ReminderService::requestRefresh() {
  {
    std::lock_guard lock(mutex_);
    if (!refresher_started_) {
      refresher_.start(std::chrono::hours(24 * 365), [this] { refreshNow(); }, std::chrono::hours(24 * 365));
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

void ReminderService::stop() {
  refresher_.stop();
  ticker_.stop();
  std::lock_guard lock(mutex_);
  refresher_started_ = false;
  ticking_ = false;
}

}  // namespace velun
