/*
 * Runs syncs one at a time, from a timer or on request, and words their status for the chat. A run
 * publishes its status to the state first and then wakes the callers that waited for it.
 */
#include "core/app/sync_scheduler.hpp"

#include "core/app/app_core.hpp"
#include "core/common/errors.hpp"
#include "core/common/time.hpp"
#include "core/sync/sync_texts.hpp"

namespace velun {

void SyncScheduler::start(std::chrono::milliseconds period) {
  task_.start(period, [this] { (void)runNow(); });
}

Json SyncScheduler::runNow() {
  std::unique_lock lock(mutex_);
  if (running_) {
    // Waits on a counter and not on running_, which a new run could set again before this thread
    // wakes.
    const long long awaited = finished_runs_ + 1;
    done_.wait(lock, [&] { return finished_runs_ >= awaited; });
    return last_status_;
  }
  Repository repo = app_.repo();
  if (!SyncEngine::enabled(repo)) return nullptr;
  running_ = true;
  // The sync runs unlocked, so that other callers can get in and wait.
  lock.unlock();

  Json status;
  try {
    const SyncOutcome outcome = engine_.syncNow(repo);
    status = syncStatusOf(outcome, localIsoTime(repo.now()));
    if (outcome.received > 0) app_.refreshFromStore();
  } catch (const std::exception& error) {
    // A failure becomes a status too, so running_ is still cleared below.
    status = {{"ok", false}, {"at", localIsoTime(repo.now())}, {"error", std::string(error.what())}};
  }
  app_.state().update({{"syncStatus", status}});

  lock.lock();
  running_ = false;
  ++finished_runs_;
  last_status_ = status;
  done_.notify_all();
  return status;
}

std::string syncStatusLine(const Json& status) {
  if (!status.is_object()) return "Синхронизация не настроена — это в настройках.";
  if (status.value("ok", false) != true) return "Синхронизация: " + status.value("error", std::string());
  std::string line = "Синхронизировано: отправлено " + std::to_string(status.value("sent", 0)) + ", получено " +
                     std::to_string(status.value("received", 0));
  if (status.value("failed", 0) > 0) line += ", не применено " + std::to_string(status.value("failed", 0));
  return line + ".";
}

}  // namespace velun
