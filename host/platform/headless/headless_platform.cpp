#include "host/platform/headless/headless_platform.hpp"

#include "host/platform/system_opener.hpp"

namespace velun {

void HeadlessPlatform::openUrl(const std::string& url) { openWithSystem(url); }

void HeadlessPlatform::openPath(const std::filesystem::path& path) { openFileWithSystem(path); }

void HeadlessPlatform::notify(const std::string& title, const std::string& body) {
  state_.publish({"notify", Json{{"title", title}, {"body", body}}});
}

}  // namespace velun
