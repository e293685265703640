#pragma once

// Each benchmark file may register a closing line that compares its measurements (a ratio against
// its goal); bench_main.cpp prints them after the run.

#include <functional>
#include <map>
#include <string>

namespace velun::bench {

struct Measurements {
  std::map<std::string, double> seconds;  // mean real time per iteration, by benchmark name
  std::map<std::string, double> rates;    // "rows/s"-style counters, by benchmark name
};

using Summary = std::function<void(const Measurements&)>;

/// Registers a summary at static-initialisation time; yields true so it can initialise a constant.
bool addSummary(Summary summary);

}  // namespace velun::bench
