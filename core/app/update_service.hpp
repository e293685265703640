#pragma once

#include <condition_variable>
#include <mutex>

#include "core/app/periodic_task.hpp"
#include "core/common/json.hpp"
#include "core/net/http_client.hpp"

namespace velun {

class AppCore;

/// The update check on this device: at start (with the device's version report), every 5 minutes,
/// when the window comes back; the offer goes into the state's `update`. Checks are single-flight: a
/// request during a check waits for it and takes its result.
class UpdateService {
 public:
  explicit UpdateService(AppCore& app) : app_(app) {}
  ~UpdateService() { stop(); }
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  void start();
  void stop();

  /// One background check now (errors are kept, not thrown); with `report`, the device report too.
  Json checkNow(bool startup = false, bool report = false);
  /// The About tab's button: a forced check; throws its failure.
  Json forceCheck();

 private:
  Json runCheck(bool force, bool startup, bool report);

  AppCore& app_;
  HttpClient http_;
  PeriodicTask task_;
  int listener_ = 0;
  std::mutex mutex_;
  std::condition_variable done_;
  bool running_ = false;
  long long finished_ = 0;
  Json last_;
};

}  // namespace velun
