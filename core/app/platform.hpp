#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/reminders/reminder_schedule.hpp"

namespace velun {

/// What the desktop (or its stand-in) does for the core: links, files, notifications.
class Platform {
 public:
  virtual ~Platform() = default;
  /// Opens an http, https, mailto or tel address with the system's default handler.
  virtual void openUrl(const std::string& url) = 0;
  /// Opens a file below the Downloads folder with its default program.
  virtual void openPath(const std::filesystem::path& path) = 0;
  /// Shows a desktop notification.
  virtual void notify(const std::string& title, const std::string& body) = 0;
  /// Shows a reminder's notification; a desktop that can adds the bell's «Сделано» and «+15 мин» to it.
  virtual void notifyReminder(const ReminderNotice& notice) { notify(notice.title, notice.body); }
  /// The folder of the desktop's login entries when this platform can start the diary at login.
  [[nodiscard]] virtual std::optional<std::filesystem::path> autostartFolder() const { return std::nullopt; }
  /// Whether a notification shown now would reach the person. `page_permission` is what the page's
  /// browser allows ("granted", "denied", "default"; '' when unknown): only a platform whose page shows
  /// the notifications itself goes by it.
  virtual bool notificationsAllowed(const std::string& page_permission) = 0;
  /// True when the page shows notifications itself and must ask its browser for them first.
  [[nodiscard]] virtual bool notifiesThroughPage() const { return false; }
  /// The page's event stream opened (true) or closed.
  virtual void pageListening(bool /*open*/) {}
};

}  // namespace velun
