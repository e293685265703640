// A record's write with 50 open reminders waiting for records (10 of them daily), against the same
// writes with nothing listening: what closing reminders adds to every record.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_size.hpp"
#include "bench/bench_summary.hpp"
#include "core/common/ids.hpp"
#include "core/common/time.hpp"
#include "core/journal/events_write.hpp"
#include "core/reminders/reminders.hpp"
#include "support/repo_fixture.hpp"

namespace {

using velun::Json;
using velun::bench::sized;

int rows() { return sized(2'000, 20); }

// Each iteration gets a new diary, set up with the clock paused, so rows of an earlier one cannot
// slow the writes.
void BM_InsertEventReminders(benchmark::State& state, bool waiting) {
  for (auto _ : state) {
    state.PauseTiming();
    velun::testing::RepoFixture fx;
    auto& repo = *fx.repo;
    const Json type = repo.db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = 'glucose'", {repo.profileId()});
    if (waiting) {
      // Installed only in this variant: the other has no hooks at all, so the difference covers
      // calling them as well as looking through the reminders.
      velun::installReminderHooks(*fx.shared);
      // Half wait for readings (due hours from now, so none closes), half for a pill.
      for (int n = 0; n < 50; ++n) {
        // Due from 4:00 to 4:49 hours ahead. The ten daily ones are split evenly between readings
        // and the pill.
        velun::addReminder(repo, {.at = velun::localIsoTime(repo.now() + std::chrono::hours(4) + std::chrono::minutes(n)),
                                  .text = "напоминание " + std::to_string(n),
                                  .repeat = n < 10 ? "daily" : "none",
                                  .expects = n % 2 == 0 ? "glucose" : "med:Метформин"});
      }
    }
    state.ResumeTiming();
    for (int n = 0; n < rows(); ++n) {
      velun::insertEvent(repo, {{"type_id", type}, {"at", repo.nowIso()}, {"data", {{"value", 5.0 + n % 40 / 10.0}}}});
    }
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * rows()), benchmark::Counter::kIsRate);
}

[[maybe_unused]] const bool kSummary = velun::bench::addSummary([](const velun::bench::Measurements& kept) {
  const double with = velun::bench::rateOf(kept, "BM_InsertEventReminders/waiting");
  const double without = velun::bench::rateOf(kept, "BM_InsertEventReminders/none");
  if (with > 0 && without > 0) {
    // Rates are turned into times by dividing the other way round: 800 rows/s with reminders
    // against 1,000 without is 1.25 x the time.
    std::printf("records with 50 open reminders: %.0f rows/s, with none listening %.0f rows/s, %.2f x the time "
                "(goal <= 1.50)\n",
                with, without, without / with);
  }
});

}  // namespace

// The iteration count is fixed because the library would otherwise choose it from the timed part
// alone, and the paused setup is repeated for each iteration.
BENCHMARK_CAPTURE(BM_InsertEventReminders, waiting, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_InsertEventReminders, none, false)->Unit(benchmark::kMillisecond)->Iterations(3);
