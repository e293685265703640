#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_size.hpp"
#include "bench/bench_summary.hpp"

namespace velun::bench {
namespace {

std::vector<Summary>& summaries() {
  static std::vector<Summary> list;
  return list;
}

bool g_smoke = false;

// Keeps every run's time and rate so the summaries can compare them after the run.
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  explicit KeepingReporter(Measurements& kept) : kept_(kept) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) ++kept_.failures;
      const std::string name = run.benchmark_name();
      kept_.seconds[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      // A run's rate under its name; a run with several rates also under "name counter".
      for (const auto& [counter, value] : run.counters) {
        if (!counter.ends_with("/s")) continue;
        kept_.rates[name] = value;
        kept_.rates[name + " " + counter] = value;
      }
    }
  }

 private:
  Measurements& kept_;
};

}  // namespace

bool smokeRun() { return g_smoke; }

bool addSummary(Summary summary) {
  summaries().push_back(std::move(summary));
  return true;
}

}  // namespace velun::bench

// `--smoke`: every benchmark at its small size, once. Exits non-zero only when a benchmark failed to
// run; the comparisons are printed, never judged here.
int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int idx = 0; idx < argc; ++idx) {
    if (std::strcmp(argv[idx], "--smoke") == 0) velun::bench::g_smoke = true;
    else args.push_back(argv[idx]);
  }
  // A smoke run checks that each benchmark still runs, not how fast: one short round each.
  static char min_time[] = "--benchmark_min_time=0.001";
  if (velun::bench::g_smoke) args.push_back(min_time);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  velun::bench::Measurements kept;
  velun::bench::KeepingReporter reporter(kept);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n— comparisons —\n");
  for (const auto& summary : velun::bench::summaries()) summary(kept);
  benchmark::Shutdown();
  if (kept.failures > 0) std::printf("%d benchmark(s) failed to run\n", kept.failures);
  return kept.failures > 0 ? 1 : 0;
}
