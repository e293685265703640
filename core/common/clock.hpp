#pragma once

#include <atomic>
#include <chrono>

namespace velun {

using TimePoint = std::chrono::system_clock::time_point;

/// Source of "now"; injected wherever the current time matters so tests can pin it.
class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
 public:
  [[nodiscard]] TimePoint now() const override { return std::chrono::system_clock::now(); }
};

/// A clock that stands still until moved; for tests and benchmarks.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(TimePoint at) : at_(at.time_since_epoch().count()) {}
  [[nodiscard]] TimePoint now() const override { return TimePoint(TimePoint::duration(at_.load())); }
  void set(TimePoint at) { at_ = at.time_since_epoch().count(); }
  void advance(std::chrono::milliseconds by) { at_ += std::chrono::duration_cast<TimePoint::duration>(by).count(); }

 private:
  std::atomic<TimePoint::rep> at_;
};

/// The process-wide system clock, for callers that were given none.
const Clock& systemClock();

}  // namespace velun
