#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace velun {

/// Runs a job on its own thread every `period` until stopped; a run never overlaps the next.
class PeriodicTask {
 public:
  PeriodicTask() = default;
  ~PeriodicTask() { stop(); }
  PeriodicTask(const PeriodicTask&) = delete;
  PeriodicTask& operator=(const PeriodicTask&) = delete;

  /// Starts the loop; the first run comes after `first_delay`.
  void start(std::chrono::milliseconds period, std::function<void()> job,
             std::chrono::milliseconds first_delay = std::chrono::milliseconds(0));

  /// Stops the loop and waits for a running job to end.
  void stop();

  /// An extra run `delay` from now, besides the period's (a run already due is not repeated).
  void runSoon(std::chrono::milliseconds delay = std::chrono::milliseconds(0));

  /// One extra run `delay` after the last of a burst of calls: earlier extra runs not yet made are dropped.
  void debounce(std::chrono::milliseconds delay);

 private:
  using Steady = std::chrono::steady_clock;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::multiset<Steady::time_point> extra_runs_;
  std::thread thread_;
};

}  // namespace velun
