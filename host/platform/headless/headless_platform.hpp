#pragma once

#include <mutex>
#include <vector>

#include "core/app/app_state.hpp"
#include "core/app/platform.hpp"

namespace velun {

/// The platform of `velunor --serve`: links and files go to the desktop if there is one,
/// notifications go to the page, which shows them itself. While no page listens (at start, between
/// pages) they are kept and handed to the next page that connects.
class HeadlessPlatform final : public Platform {
 public:
  explicit HeadlessPlatform(AppState& state) : state_(state) {}
  void openUrl(const std::string& url) override;
  void openPath(const std::filesystem::path& path) override;
  void notify(const std::string& title, const std::string& body) override;
  /// The page's browser allows them.
  bool notificationsAllowed(const std::string& page_permission) override { return page_permission == "granted"; }
  [[nodiscard]] bool notifiesThroughPage() const override { return true; }
  void pageListening(bool open) override;

 private:
  AppState& state_;
  std::mutex mutex_;
  int pages_ = 0;
  std::vector<Json> kept_;
};

}  // namespace velun
