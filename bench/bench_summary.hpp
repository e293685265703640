#pragma once

// Each benchmark file may register a closing line that compares its measurements (a ratio against
// its goal); bench_main.cpp prints them after the run.

#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace velun::bench {

struct Measurements {
  std::map<std::string, double> seconds;  // mean real time per iteration, by benchmark name
  std::map<std::string, double> rates;    // "rows/s"-style counters, by benchmark name
  int failures = 0;                       // runs that reported an error
};

/// The mean time of the first benchmark whose name contains `part`; 0 when none ran.
[[nodiscard]] inline double secondsOf(const Measurements& kept, const std::string& part) {
  for (const auto& [name, seconds] : kept.seconds) {
    if (name.find(part) != std::string::npos) return seconds;
  }
  return 0;
}

/// The rate of the first benchmark whose name contains `part`; 0 when none ran.
[[nodiscard]] inline double rateOf(const Measurements& kept, const std::string& part) {
  for (const auto& [name, rate] : kept.rates) {
    if (name.find(part) != std::string::npos) return rate;
  }
  return 0;
}

/// One comparison of two rates: "what: ours N rows/s, bare M rows/s, ratio R (goal >= G)"; nothing when
/// either did not run.
inline void rateRatioLine(const Measurements& kept, const char* what, const char* ours_label, const char* ours,
                          const char* bare_label, const char* bare, double goal, const char* unit = "rows/s") {
  const double mine = rateOf(kept, ours);
  const double base = rateOf(kept, bare);
  if (mine > 0 && base > 0) {
    std::printf("%s: %s %.0f %s, %s %.0f %s, ratio %.2f (goal >= %.2f)\n", what, ours_label, mine, unit, bare_label,
                base, unit, mine / base, goal);
  }
}

using Summary = std::function<void(const Measurements&)>;

/// Registers a summary at static-initialisation time; yields true so it can initialise a constant.
bool addSummary(Summary summary);

}  // namespace velun::bench
