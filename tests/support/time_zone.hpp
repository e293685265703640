#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace velun::testing {

// Pins TZ for one test and restores it after; POSIX zone strings need no tzdata.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) setenv("TZ", previous_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

inline constexpr const char* kMoscow = "MSK-3";                        // UTC+3, no DST
inline constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";      // UTC−5, DST in summer

}  // namespace velun::testing
