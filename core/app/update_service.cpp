/*
 * Runs update checks one at a time, periodically and when the app resumes, and publishes the offer
 * to the state. Background callers share a running check, while a forced one runs its own.
 */
#include "core/app/update_service.hpp"

#include "core/app/app_core.hpp"
#include "core/update/update_check.hpp"

namespace velun {

void UpdateService::start() {
  // The first run is the start-up check with the device report; then every 5 minutes from the cache.
  bool first = true;
  task_.start(std::chrono::minutes(5), [this, first]() mutable {
    (void)checkNow(first, first);
    first = false;
  });
  listener_ = app_.state().subscribe([this](const AppEvent& event) {
    if (event.name == "app-resumed") task_.runSoon();
  });
}

void UpdateService::stop() {
  // Unsubscribed before the task stops, so no resume event schedules it again. Zeroing the id lets
  // the destructor call stop a second time.
  if (listener_) app_.state().unsubscribe(listener_);
  listener_ = 0;
  task_.stop();
}

Json UpdateService::checkNow(bool startup, bool report) {
  try {
    return runCheck(false, startup, report);
  } catch (const std::exception&) {
    return nullptr;  // kept in `update_last_error` for the About tab
  }
}

Json UpdateService::forceCheck() { return runCheck(true, false, false); }

Json UpdateService::runCheck(bool force, bool startup, bool report) {
  std::unique_lock lock(mutex_);
  if (running_ && !force) {
    const long long awaited = finished_ + 1;
    done_.wait(lock, [&] { return finished_ >= awaited; });
    return last_;
  }
  // A forced check does not join a running one, which may be answering from the cache.
  done_.wait(lock, [&] { return !running_; });
  running_ = true;
  lock.unlock();

  Json offer;
  std::exception_ptr failure;
  try {
    Repository repo = app_.repo();
    if (report) (void)reportDeviceVersion(repo);
    offer = checkForUpdate(repo, http_, force, startup);
    app_.state().update({{"update", offer}});
  } catch (...) {
    failure = std::current_exception();
  }

  lock.lock();
  running_ = false;
  ++finished_;
  // Null after a failure: waiters get that null, and the exception goes to the caller that ran the
  // check.
  last_ = offer;
  done_.notify_all();
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
  return offer;
}

}  // namespace velun
