/*
 * Adds records up per local day: DayBinner compares an instant's day with the last bin only, and
 * DayBin keeps the totals.
 */
#include "core/charts/daily_bins.hpp"

#include <algorithm>


namespace velun {

void DayBin::add(std::optional<double> value, double span_hours) {
  ++records;
  hours += span_hours;
  if (!value) return;
  // The first value seeds both bounds, so their initial 0 is not mistaken for a reading.
  if (numbers == 0) min = max = *value;
  min = std::min(min, *value);
  max = std::max(max, *value);
  sum += *value;
  ++numbers;
}

TimePoint DayBin::at(double share) const {
  return start + std::chrono::duration_cast<TimePoint::duration>((end - start) * share);
}

DayBin& DayBinner::of(TimePoint at) {
  (void)day_.of(at);
  if (bins_.empty() || bins_.back().start != day_.start()) bins_.push_back(DayBin{.start = day_.start(), .end = day_.end()});
  return bins_.back();
}

}  // namespace velun
