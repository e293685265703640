#pragma once

#include "core/app/app_state.hpp"
#include "core/app/platform.hpp"

namespace velun {

/// The platform of `velunor --serve`: links and files go to the desktop if there is one,
/// notifications go to the page, which shows them itself.
class HeadlessPlatform final : public Platform {
 public:
  explicit HeadlessPlatform(AppState& state) : state_(state) {}
  void openUrl(const std::string& url) override;
  void openPath(const std::filesystem::path& path) override;
  void notify(const std::string& title, const std::string& body) override;

 private:
  AppState& state_;
};

}  // namespace velun
