#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/app/window_place.hpp"

#include "core/app/app_state.hpp"
#include "core/app/platform.hpp"

namespace velun {

/// The desktop: GIO for links and files, libnotify for notifications.
class DesktopPlatform final : public Platform {
 public:
  DesktopPlatform();
  ~DesktopPlatform() override;
  void openUrl(const std::string& url) override;
  void openPath(const std::filesystem::path& path) override;
  void notify(const std::string& title, const std::string& body) override;
  /// With the bell's «Сделано» and «+15 мин» where the notification server shows buttons.
  void notifyReminder(const ReminderNotice& notice) override;
  /// A notification server answers on the session bus.
  bool notificationsAllowed(const std::string& page_permission) override;
  [[nodiscard]] std::optional<std::filesystem::path> autostartFolder() const override;

  /// What a press on a notification's button does: `done` true for «Сделано», false for «+15 мин».
  /// Called on the main thread.
  using ReminderAction = std::function<void(const std::string& reminder_id, bool done)>;
  void onReminderAction(ReminderAction action) { action_ = std::move(action); }

 private:
  ReminderAction action_;
};

struct DesktopOptions {
  std::string entryUrl;      // the bridge's address with the token
  std::string origin;        // http://127.0.0.1:PORT — navigation inside it stays in the window
  std::optional<std::filesystem::path> smokeScreenshot;  // save a picture once the page is ready, then quit
  std::string smokeStyle;  // a style sheet laid over the page for that picture (tests hide a part with it)
  // The window's size and place from the last start, asked once the core is ready, and kept at close.
  std::function<std::optional<WindowPlace>()> loadPlace;
  std::function<void(const WindowPlace&)> savePlace;
};

/// Opens the display; false (with nothing shown) when there is none.
[[nodiscard]] bool initDesktop(int& argc, char**& argv);

/// The one window of this user's session: registered under the application id on the session bus.
class DesktopApplication {
 public:
  DesktopApplication();
  ~DesktopApplication();
  DesktopApplication(const DesktopApplication&) = delete;
  DesktopApplication& operator=(const DesktopApplication&) = delete;

  /// True when another process already has the window: it has been asked to show it, and nothing
  /// else is passed on. Without a session bus every start has its own window.
  [[nodiscard]] bool raiseRunning();

  /// Shows the main window and runs until it closes, SIGTERM or SIGINT closing it as the person
  /// would. A later start's request shows it again. Yields the process exit code.
  int run(AppState& state, Platform& platform, const DesktopOptions& options);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace velun
