/*
 * Runs a job on one worker thread that sleeps until the next periodic run or the earliest extra
 * one. Other threads add extra runs under the mutex and signal the worker. The job must not call
 * stop or start on its own task, since both join the worker.
 */
#include "core/app/periodic_task.hpp"

namespace velun {

void PeriodicTask::start(std::chrono::milliseconds period, std::function<void()> job,
                         std::chrono::milliseconds first_delay) {
  stop();
  stopping_ = false;
  thread_ = std::thread([this, period, job = std::move(job), first_delay] {
    std::unique_lock lock(mutex_);
    auto next_run = Steady::now() + first_delay;
    while (true) {
      // Sleep until the period's run or an earlier extra one.
      while (!stopping_) {
        auto wake_at = next_run;
        if (!extra_runs_.empty() && *extra_runs_.begin() < wake_at) wake_at = *extra_runs_.begin();
        if (Steady::now() >= wake_at) break;
        wake_.wait_until(lock, wake_at);
      }
      if (stopping_) return;
      const auto now = Steady::now();
      const bool periodic = now >= next_run;
      // Every extra run already due is covered by this one: runs due at 1 s and 2 s, reached at 3
      // s, make one call.
      extra_runs_.erase(extra_runs_.begin(), extra_runs_.upper_bound(now));
      // Unlocked so that the job itself, or others meanwhile, can ask for extra runs.
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A background job's failure must not end the loop; the next period tries again.
      }
      lock.lock();
      // The period counts from the end of the job, and an extra run does not move the periodic
      // one.
      if (periodic) next_run = Steady::now() + period;
    }
  });
}

void PeriodicTask::runSoon(std::chrono::milliseconds delay) {
  {
    std::lock_guard lock(mutex_);
    extra_runs_.insert(Steady::now() + delay);
  }
  wake_.notify_all();
}

void PeriodicTask::debounce(std::chrono::milliseconds delay) {
  {
    std::lock_guard lock(mutex_);
    extra_runs_.clear();
    extra_runs_.insert(Steady::now() + delay);
  }
  wake_.notify_all();
}

void PeriodicTask::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  extra_runs_.clear();
}

}  // namespace velun
