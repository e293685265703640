#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_summary.hpp"

namespace velun::bench {
namespace {

std::vector<Summary>& summaries() {
  static std::vector<Summary> list;
  return list;
}

// Keeps every run's time and rate so the summaries can compare them after the run.
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  explicit KeepingReporter(Measurements& kept) : kept_(kept) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const std::string name = run.benchmark_name();
      kept_.seconds[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [counter, value] : run.counters) {
        if (counter.ends_with("/s")) kept_.rates[name] = value;
      }
    }
  }

 private:
  Measurements& kept_;
};

}  // namespace

bool addSummary(Summary summary) {
  summaries().push_back(std::move(summary));
  return true;
}

}  // namespace velun::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  velun::bench::Measurements kept;
  velun::bench::KeepingReporter reporter(kept);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& summary : velun::bench::summaries()) summary(kept);
  benchmark::Shutdown();
  return 0;
}
