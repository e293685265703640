/*
 * Runs jobs on threads that share one mutex-guarded queue; run adds a thread when the queue
 * outgrows the idle ones, and shutdown lets the workers drain it before joining them.
 */
#include "core/net/worker_pool.hpp"

#include <algorithm>

namespace velun {

WorkerPool::WorkerPool(size_t min_workers, size_t max_workers) : max_workers_(std::max<size_t>(1, max_workers)) {
  std::lock_guard lock(mutex_);
  for (size_t count = 0; count < std::min(min_workers, max_workers_); ++count) addWorker();
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::run(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // A woken worker counts as idle until it takes its job, hence the comparison with the queue
    // length: one idle worker and two queued jobs call for another thread.
    if (idle_ < jobs_.size() && workers_.size() < max_workers_) addWorker();
  }
  ready_.notify_one();
}

void WorkerPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  ready_.notify_all();
  // The mutex is free here, since workers need it to take the remaining jobs.
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void WorkerPool::addWorker() {
  ++idle_;
  workers_.emplace_back([this] { work(); });
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    --idle_;
    lock.unlock();
    job();
    lock.lock();
    ++idle_;
  }
}

}  // namespace velun
