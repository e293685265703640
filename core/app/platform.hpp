#pragma once

#include <filesystem>
#include <string>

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
};

}  // namespace velun
