#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/app/periodic_task.hpp"
#include "core/common/json.hpp"
#include "core/sync/sync_engine.hpp"

namespace velun {

class AppCore;

/// Runs this device's syncs: at start, every 60 s, soon after local writes and on request. One run
/// at a time: a request during a run waits for it and takes its result. The result goes into the
/// state as `syncStatus`; rows received refresh what the screens show.
class SyncScheduler {
 public:
  explicit SyncScheduler(AppCore& app) : app_(app) {}
  ~SyncScheduler() { stop(); }
  SyncScheduler(const SyncScheduler&) = delete;
  SyncScheduler& operator=(const SyncScheduler&) = delete;

  void start(std::chrono::milliseconds period = std::chrono::seconds(60));
  void stop() { task_.stop(); }
  /// A run a moment from now, so a burst of writes makes one.
  void soon() { task_.runSoon(std::chrono::seconds(1)); }

  /// Runs one sync now, or joins the one under way. The status; null when sync is not set up.
  Json runNow();

  [[nodiscard]] SyncEngine& engine() { return engine_; }

 private:
  AppCore& app_;
  SyncEngine engine_;
  PeriodicTask task_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool running_ = false;
  long long finished_runs_ = 0;
  Json last_status_;
};

/// The chat's line for a sync status: "Синхронизировано: отправлено 3, получено 5." and the like.
[[nodiscard]] std::string syncStatusLine(const Json& status);

}  // namespace velun
