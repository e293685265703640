#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace velun::site {

/// What this process has served since it started, for `GET /metrics`. Each relay process counts its
/// own; the scraper adds them up, so nothing here has to be shared between processes.
class SiteMetrics {
 public:
  /// One answered request of a service, with the time it took.
  void request(std::string_view route, int status, std::chrono::nanoseconds took);
  void pushed(size_t rows, size_t blobBytes);
  void pulled(size_t rows, size_t blobBytes);

  /// Everything in the Prometheus text format.
  [[nodiscard]] std::string text() const;

 private:
  static constexpr std::array<double, 12> kBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                   0.1,   0.25,   0.5,   1,    2.5,   10};
  struct Latency {
    std::array<uint64_t, kBuckets.size()> buckets{};
    uint64_t count = 0;
    double sum = 0;
  };

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, int>, uint64_t> requests_;
  std::map<std::string, Latency> latency_;
  std::atomic<uint64_t> pushedRows_{0}, pushedBytes_{0}, pulledRows_{0}, pulledBytes_{0};
};

}  // namespace velun::site
