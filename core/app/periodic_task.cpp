#include "core/app/periodic_task.hpp"

namespace velun {

void PeriodicTask::start(std::chrono::milliseconds period, std::function<void()> job,
                         std::chrono::milliseconds first_delay) {
  stop();
  stopping_ = false;
  thread_ = std::thread([this, period, job = std::move(job), first_delay] {
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, first_delay, [this] { return stopping_; })) return;
    while (true) {
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A background job's failure must not end the loop; the next period tries again.
      }
      lock.lock();
      if (wake_.wait_for(lock, period, [this] { return stopping_; })) return;
    }
  });
}

void PeriodicTask::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace velun
