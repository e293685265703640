/*
 * Maps data values onto chart pixels: numbers and instants along a straight line, names onto equal
 * bands. tickStep picks the round step that both ticks and nice rely on, with 0 meaning no step.
 * Nothing is cached, so a changed field counts from the next call.
 */
#include "core/charts/scales.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velun {

double LinearScale::operator()(double value) const {
  // A one-value domain maps to the middle of the range; values outside a domain extrapolate and
  // are not clamped.
  if (d1 == d0) return (r0 + r1) / 2;
  return r0 + (value - d0) / (d1 - d0) * (r1 - r0);
}

double tickStep(double lo, double hi, int count) {
  const double span = std::fabs(hi - lo);
  if (span == 0 || count <= 0 || !std::isfinite(span)) return 0;
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double error = raw / power;
  double factor = 1;
  // The thresholds are geometric means of neighbouring factors. For 0 to 23 and 5 ticks, raw is
  // 4.6 and power 1, so the step is 5.
  if (error >= std::sqrt(50.0)) {
    factor = 10;
  } else if (error >= std::sqrt(10.0)) {
    factor = 5;
  } else if (error >= std::sqrt(2.0)) {
    factor = 2;
  }
  return factor * power;
}

std::vector<double> LinearScale::ticks(int count) const {
  const double lo = std::min(d0, d1), hi = std::max(d0, d1);
  std::vector<double> values;
  const double step = tickStep(lo, hi, count);
  if (step == 0) {
    values.push_back(lo);
    return values;
  }
  // Whole multiples of the step, so 0,1 + 0,2 never prints as 0,30000000000000004.
  const auto first = static_cast<long long>(std::ceil(lo / step - 1e-9));
  // The tolerance keeps an end that division puts just under a multiple, as 0.3 / 0.1 does.
  const auto last = static_cast<long long>(std::floor(hi / step + 1e-9));
  for (long long n = first; n <= last; ++n) values.push_back(static_cast<double>(n) * step);
  return values;
}

LinearScale LinearScale::nice(int count) const {
  LinearScale wider = *this;
  double lo = std::min(d0, d1), hi = std::max(d0, d1);
  if (lo == hi) {
    lo -= 1;
    hi += 1;
  }
  // Twice, as a widened domain may call for a larger step.
  for (int round = 0; round < 2; ++round) {
    // With count 5, 1.1 to 8.1 widens by step 1 to 1..9, then by step 2 to 0..10.
    const double step = tickStep(lo, hi, count);
    if (step == 0) break;
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;
  }
  wider.d0 = lo;
  wider.d1 = hi;
  return wider;
}

double TimeScale::operator()(TimePoint at) const {
  const double span = std::chrono::duration<double>(d1 - d0).count();
  if (span <= 0) return (r0 + r1) / 2;
  return r0 + std::chrono::duration<double>(at - d0).count() / span * (r1 - r0);
}

std::optional<size_t> BandScale::index(const std::string& name) const {
  const auto found = std::find(domain.begin(), domain.end(), name);
  if (found == domain.end()) return std::nullopt;
  return static_cast<size_t>(found - domain.begin());
}

double BandScale::step() const {
  // A gap precedes each band and one more closes the range: four names over 0..420 at padding 0.2
  // give step 100 and bands 80 wide, starting at 20, 120, 220 and 320.
  return domain.empty() ? 0 : (r1 - r0) / (static_cast<double>(domain.size()) + padding);
}

double BandScale::bandwidth() const { return step() * (1 - padding); }

double BandScale::start(size_t index) const { return r0 + step() * (padding + static_cast<double>(index)); }

}  // namespace velun
