/*
 * Passes links and files to the system opener, and publishes notifications or keeps them until a
 * page connects. The page count and kept list share one mutex, released before publishing so a
 * listener may call back in.
 */
#include "host/platform/headless/headless_platform.hpp"

#include "host/platform/system_opener.hpp"

namespace velun {
namespace {

// More than a day of missed reminders would not be read one by one either.
constexpr size_t kKeptMost = 50;

}  // namespace

void HeadlessPlatform::openUrl(const std::string& url) { openWithSystem(url); }

void HeadlessPlatform::openPath(const std::filesystem::path& path) { openFileWithSystem(path); }

void HeadlessPlatform::notify(const std::string& title, const std::string& body) {
  Json note{{"title", title}, {"body", body}};
  {
    std::lock_guard lock(mutex_);
    if (pages_ == 0) {
      // When the list is full the newcomer is dropped: the first 50 stay, the 51st is lost.
      if (kept_.size() < kKeptMost) kept_.push_back(std::move(note));
      return;
    }
  }
  state_.publish({"notify", std::move(note)});
}

void HeadlessPlatform::pageListening(bool open) {
  std::vector<Json> kept;
  {
    std::lock_guard lock(mutex_);
    pages_ += open ? 1 : -1;
    if (open) kept.swap(kept_);
  }
  for (Json& note : kept) state_.publish({"notify", std::move(note)});
}

}  // namespace velun
