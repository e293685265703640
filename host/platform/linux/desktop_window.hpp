#pragma once

#include <filesystem>
#include <optional>
#include <string>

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
  /// A notification server answers on the session bus.
  bool notificationsAllowed(const std::string& page_permission) override;
};

struct DesktopOptions {
  std::string entryUrl;      // the bridge's address with the token
  std::string origin;        // http://127.0.0.1:PORT — navigation inside it stays in the window
  std::optional<std::filesystem::path> smokeScreenshot;  // save a picture once the page is ready, then quit
  std::string smokeStyle;  // a style sheet laid over the page for that picture (tests hide a part with it)
};

/// Opens the display; false (with nothing shown) when there is none.
[[nodiscard]] bool initDesktop(int& argc, char**& argv);

/// Shows the main window and runs until it closes. Yields the process exit code.
int runDesktopWindow(AppState& state, Platform& platform, const DesktopOptions& options);

}  // namespace velun
