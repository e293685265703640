#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/common/clock.hpp"

namespace velun {

/// Numbers onto pixels; the range may run downwards (y).
struct LinearScale {
  double d0 = 0, d1 = 1;  // domain
  double r0 = 0, r1 = 1;  // range

  [[nodiscard]] double operator()(double value) const;
  /// Round tick values, about `count` of them, inside the domain (steps of 1, 2 or 5 times a power of ten).
  [[nodiscard]] std::vector<double> ticks(int count) const;
  /// The domain widened outwards to whole tick steps.
  [[nodiscard]] LinearScale nice(int count) const;
};

/// The step between round ticks for about `count` ticks over [lo, hi].
[[nodiscard]] double tickStep(double lo, double hi, int count);

/// Instants onto pixels.
struct TimeScale {
  TimePoint d0{}, d1{};
  double r0 = 0, r1 = 1;

  [[nodiscard]] double operator()(TimePoint at) const;
};

/// Named categories onto equal bands.
struct BandScale {
  std::vector<std::string> domain{};
  double r0 = 0, r1 = 1;
  double padding = 0.2;  // share of a step left empty between bands

  [[nodiscard]] std::optional<size_t> index(const std::string& name) const;
  [[nodiscard]] double step() const;
  [[nodiscard]] double bandwidth() const;
  [[nodiscard]] double start(size_t index) const;
  [[nodiscard]] double center(size_t index) const { return start(index) + bandwidth() / 2; }
};

}  // namespace velun
