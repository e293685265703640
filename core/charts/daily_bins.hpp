#pragma once

#include <optional>
#include <vector>

#include "core/common/clock.hpp"
#include "core/common/time.hpp"

namespace velun {

/// What one local calendar day of records adds up to.
struct DayBin {
  TimePoint start{}, end{};  // the day's bounds (23 or 25 hours on a clock change)
  size_t records = 0;
  size_t numbers = 0;  // records with a value
  double sum = 0, min = 0, max = 0;
  double hours = 0;  // span hours

  void add(std::optional<double> value, double span_hours);
  [[nodiscard]] double mean() const { return numbers ? sum / static_cast<double>(numbers) : 0; }
  /// The instant at a share of the day: 0.5 is its middle, 0.15 and 0.85 a bar's edges.
  [[nodiscard]] TimePoint at(double share) const;
};

/// Opens or extends the day bin of an instant; items come in time order.
class DayBinner {
 public:
  DayBin& of(TimePoint at);
  [[nodiscard]] std::vector<DayBin> take() { return std::move(bins_); }

 private:
  std::vector<DayBin> bins_;
  LocalDayCursor day_;
};

}  // namespace velun
