#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/app/answer_stream.hpp"
#include "core/app/api_service.hpp"
#include "core/app/app_state.hpp"
#include "core/app/periodic_task.hpp"
#include "core/app/reminder_service.hpp"
#include "core/app/reply_queue.hpp"
#include "core/app/sync_scheduler.hpp"
#include "core/app/update_service.hpp"
#include "core/common/clock.hpp"
#include "core/storage/capture.hpp"
#include "core/storage/repository.hpp"

namespace velun {

class AppCore;

/// Where later subsystems join the start-up sequence; an empty hook is skipped.
struct StartupHooks {
  std::function<void(AppCore&)> prepareConnection;   // gateway rewrite, preset connection
  std::function<void(AppCore&)> createSync;          // the sync engine
  std::function<void(AppCore&)> startSync;           // first round now, then every 60 s
  std::function<Json(AppCore&)> startApi;            // yields apiStatus
  std::function<void(AppCore&)> refreshReminders;    // debounced summary refresh
  std::function<void(AppCore&)> syncSoon;            // a sync round after local writes
  std::function<void(AppCore&)> startQueue;          // deferred replies
  std::function<void(AppCore&)> startComponents;     // enabled components
  std::function<void(AppCore&)> checkParserIndex;    // 15 s after start
  std::function<void(AppCore&)> activateComponents;  // also on every refreshFromStore
  std::function<void(AppCore&)> startUpdates;        // the update check and the device report (the host's)
};

/// The running application: start-up, the authoritative state and the background loops.
class AppCore {
 public:
  struct Options {
    std::filesystem::path dataDir;
    const Clock* clock = &systemClock();
    std::chrono::milliseconds watchPeriod{3000};
    std::chrono::milliseconds queueFirstTry{5000};
    std::chrono::milliseconds queuePeriod{60000};
    std::chrono::milliseconds apiDeadline = kApiDeadline;
  };

  explicit AppCore(Options options);
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  /// Runs the start-up sequence. A failure of the database steps lands in state `error` and stops it.
  void start();

  /// Ends the background loops.
  void stop();

  [[nodiscard]] AppState& state() { return state_; }
  /// The running turn's answer as the page's `chat` events carry it.
  [[nodiscard]] AnswerStream& answer() { return answer_; }
  StartupHooks& hooks() { return hooks_; }

  /// A repository for one caller, on the program the window has in use.
  [[nodiscard]] Repository repo() const;

  /// True once start-up reached the program state.
  [[nodiscard]] bool ready() const { return state_.get("ready") == true; }

  /// Re-reads program, program list and types into the state and re-creates the views.
  void loadProgramState();
  /// Re-reads after writes made underneath the page (sync, local API, tools).
  void refreshFromStore();
  /// Re-reads the types only (after an edit of types, fields or proposals).
  void reloadTypes();

  /// Publishes the list of programs again, leaving the one in use and the views as they are.
  void reloadProfiles();
  /// Makes another program current and reloads.
  void switchProgram(const std::string& profile_id);
  /// Switches the device's test mode and announces it.
  bool setTestModeUi(bool on);
  /// Announces that stored data changed.
  void bumpDataRev() { state_.bump("dataRev"); }

  /// Claims the one assistant turn that may run at a time (`aiBusy`); false while another runs.
  bool beginAiTurn();
  void endAiTurn();
  [[nodiscard]] bool aiBusy() const { return ai_busy_; }

  /// After a turn or a write from the chat: reminders refresh and a sync round starts.
  void afterTurn();
  /// After a local write the other devices should get soon (quick buttons, the connection's sharing).
  void syncSoon();

  /// Replies waiting for the model.
  [[nodiscard]] ReplyQueue& replyQueue() { return reply_queue_; }
  /// This device's syncs.
  [[nodiscard]] SyncScheduler& sync() { return sync_; }
  /// This device's reminder delivery.
  [[nodiscard]] ReminderService& reminders() { return reminders_; }
  /// This device's update check.
  [[nodiscard]] UpdateService& updates() { return updates_; }
  /// This device's local API.
  [[nodiscard]] ApiService& api() { return api_; }
  [[nodiscard]] const Options& options() const { return options_; }

 private:
  void readProgramInto(Json& changes);
  void startChangeWatcher();

  Options options_;
  AppState state_;
  AnswerStream answer_{state_};
  StartupHooks hooks_;
  mutable std::mutex repo_mutex_;
  std::unique_ptr<Repository> repo_;
  std::atomic<bool> ai_busy_{false};
  ChangeWatcher watcher_;
  PeriodicTask watch_task_;
  PeriodicTask parser_index_task_;
  ReplyQueue reply_queue_{*this};
  SyncScheduler sync_{*this};
  ReminderService reminders_{*this};
  UpdateService updates_{*this};
  // Last: its handler uses everything above, so it is stopped before they go.
  ApiService api_{*this, options_.apiDeadline};
};

}  // namespace velun
