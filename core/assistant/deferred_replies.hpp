#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/clock.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// "now" (every reply goes to the model at once) or "later" (replies are stored and parsed on request).
[[nodiscard]] std::string aiModeOf(const Repository& repo);

/// Stores the mode and says what changed: {aiMode, info} or, back to "now" with deferred replies,
/// {aiMode, confirm, deferred} — the question whether to parse them at once.
Json setAiMode(Repository& repo, std::string_view mode);

/// The queue bar: "Отложено: {n}" and/or "Не разобрано: {n}" (with the reason of the last failure);
/// '' when nothing waits. `queue` is the state's {pending, deferred, error}.
[[nodiscard]] std::string queueBarText(const Json& queue);

/// When the automatic queue may try again: each failure puts the next attempt one delay ahead and
/// doubles the delay (60 s up to 30 min); a success starts over.
class QueueBackoff {
 public:
  static constexpr std::chrono::seconds kFirstDelay{60};
  static constexpr std::chrono::seconds kLongestDelay{30 * 60};

  void failed(TimePoint now);
  void succeeded();
  /// The network came back or the window was shown: try at once, keeping the delay.
  void clearNextTry() { next_try_.reset(); }

  [[nodiscard]] bool due(TimePoint now) const { return !next_try_ || now >= *next_try_; }
  [[nodiscard]] std::optional<TimePoint> nextTry() const { return next_try_; }
  [[nodiscard]] std::chrono::seconds delay() const { return delay_; }

 private:
  std::chrono::seconds delay_ = kFirstDelay;
  std::optional<TimePoint> next_try_;
};

}  // namespace velun
