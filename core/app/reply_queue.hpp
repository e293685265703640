#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "core/app/periodic_task.hpp"
#include "core/assistant/deferred_replies.hpp"
#include "core/common/json.hpp"

namespace velun {

class AppCore;

/// Replies that wait for the model: counts them into the state's `queue` and parses them when the
/// assistant answers again. Automatic attempts take only this device's waiting replies and back off
/// after failures; a manual parse takes every waiting and deferred reply of the program.
class ReplyQueue {
 public:
  explicit ReplyQueue(AppCore& app) : app_(app) {}
  ReplyQueue(const ReplyQueue&) = delete;
  ReplyQueue& operator=(const ReplyQueue&) = delete;

  /// The scheduler: reads the mode, counts, one attempt after `first_delay`, then one every `period`.
  void start(std::chrono::milliseconds first_delay = std::chrono::seconds(5),
             std::chrono::milliseconds period = std::chrono::seconds(60));
  void stop() { task_.stop(); }

  struct Drain {
    bool all = false;     // every waiting and deferred reply of the program, from any device
    bool manual = false;  // asked for by the person: ignores the mode and the back-off
  };
  /// One parse: {busy}, {wait}, {n: 0}, {n, r} (r = the turn's result) or {error}.
  Json drain(Drain options);

  /// The person's "Разобрать сейчас": {info} or {error} with the text to show.
  Json parseNow();

  /// The network came back (`online`) or the window was shown: try at once; when online, again in 10 s.
  void wake(bool online);

  /// The AI connection was saved: the reason replies waited may be gone, so the stale reason and the
  /// back-off are dropped and they are tried at once.
  void connectionChanged();

  /// A turn from the chat failed: its reply waits, and the bar shows why.
  void noteFailure(const std::string& reason);

  /// Re-reads the counts into the state's `queue`.
  void recount();

 private:
  AppCore& app_;
  std::mutex mutex_;
  QueueBackoff backoff_;
  std::string error_;
  PeriodicTask task_;
};

}  // namespace velun
