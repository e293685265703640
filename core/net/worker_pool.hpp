#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velun {

/// Threads that take jobs in turn. A thread is added whenever a job comes and none is free, up to the
/// cap; past it, jobs wait. Threads stay once made and keep what they warmed (allocator caches, parser
/// buffers) for the next job. Shutting down lets every job given so far finish.
class WorkerPool {
 public:
  WorkerPool(size_t min_workers, size_t max_workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void run(std::function<void()> job);
  void shutdown();

 private:
  void addWorker();  // with the mutex held
  void work();

  const size_t max_workers_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace velun
