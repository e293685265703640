// Assembles a chat turn's first request over a program with 90 days of records (system prompt,
// history, journal window, state blocks, tool catalogue) and, separately, serialises that same body;
// prints the ratio of the two times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench/bench_size.hpp"
#include "bench/bench_summary.hpp"
#include "core/assistant/chat_request.hpp"
#include "core/assistant/turn_context.hpp"
#include "core/common/time.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/hypotheses.hpp"
#include "core/journal/types.hpp"
#include "core/storage/chat_messages.hpp"
#include "support/repo_fixture.hpp"

namespace {

using velun::Json;

// Records lie 55 minutes apart, so a day's 24 span 23 × 55 = 1265 minutes, just over 21 hours, and
// never run into the next day's.
constexpr int kRecordsPerDay = 24;

// A diary kept for three months: readings, meals and pills every day, the conversation about them, a version.
struct Diary : velun::testing::RepoFixture {
  Diary() {
    const int kDays = velun::bench::sized(90, 3);
    const int kMessages = kDays * 8;  // four notes a day and their answers
    std::map<std::string, std::string> types;
    for (const auto& type : velun::loadTypes(*repo)) types[type["code"]] = type["id"];
    const velun::TimePoint now = clock.now();
    repo->db().transaction([&] {
      // Counts down to day 0 inclusive, which begins at now itself: its first record is kept and
      // the second, 55 minutes ahead, ends the loop, so nothing lies in the future. With kDays at
      // 90 that makes 90 × 24 + 1 = 2161 records.
      for (int day = kDays; day >= 0; --day) {
        for (int n = 0; n < kRecordsPerDay; ++n) {
          const auto at = now - std::chrono::hours(24 * day) + std::chrono::minutes(n * 55);
          if (at > now) break;
          // Every third record is a reading, 8 of a full day's 24; the rest are pills. Values
          // climb through the day from 5.0 to 7.1 (n = 21).
          const bool reading = n % 3 == 0;
          Json record = {{"type_id", reading ? types["glucose"] : types["med"]},
                         {"at", velun::localIsoTime(at)},
                         {"quote", reading ? "сахар 6,2 после завтрака" : "выпил метформин"},
                         {"data", reading ? Json{{"value", 5.0 + n % 40 / 10.0}, {"context", "после еды"}}
                                          : Json{{"dose", "1000 мг"}, {"taken", true}}}};
          velun::insertEvent(*repo, record);
        }
      }
      for (int n = 0; n < kMessages; ++n) {
        // Spreads the messages evenly, oldest first: 720 over 90 days are 180 minutes apart, from
        // 90 days back to three hours back. The division comes last because (kMessages - n) /
        // kMessages alone would be 0 for each n above 0.
        const auto at = now - std::chrono::minutes(kDays * 24 * 60 * (kMessages - n) / kMessages);
        velun::addMessage(*repo, n % 2 ? "assistant" : "user",
                          n % 2 ? "Записал: сахар 6,2 после завтрака и метформин 1000. Прогноз на обед — 7–8,5."
                                : "сахар 6,2 после завтрака, выпил метформин, через час пойду гулять",
                          {{"at", velun::localIsoTime(at)}});
      }
    });
    velun::saveHypothesis(*repo, {{"title", "утром сахар растёт и без еды"}, {"status", "testing"},
                                 {"details", "Механизм: утренние гормоны. Проверяется натощак."}});
  }
};

// Built on the first call and shared by both benchmarks, which call it before their loops, so
// filling the diary is not timed.
Diary& diary() {
  static Diary kept;
  return kept;
}

velun::TurnInput turnInput() {
  velun::TurnInput input;
  input.text = "сахар 6,2 после завтрака, съел овсянку 200 г";
  return input;
}

void BM_AssembleTurnRequest(benchmark::State& state) {
  auto& repo = *diary().repo;
  const auto input = turnInput();
  for (auto _ : state) {
    auto request = velun::assembleTurnRequest(repo, input, diary().clock.now(), velun::TurnContextInput{}, "");
    benchmark::DoNotOptimize(request);
  }
}

void BM_SerialiseTurnBody(benchmark::State& state) {
  auto& repo = *diary().repo;
  // Assembled once, outside the loop, so only dump() is timed, on the same kind of body the other
  // benchmark builds.
  const auto request = velun::assembleTurnRequest(repo, turnInput(), diary().clock.now(), velun::TurnContextInput{}, "");
  state.counters["bytes"] = static_cast<double>(request.body.dump().size());
  for (auto _ : state) {
    std::string text = request.body.dump();
    benchmark::DoNotOptimize(text);
  }
}

// The initialiser registers the summary before main runs; the constant itself is not read. Both
// times must be above zero, which also guards the division. Assembly at 3 ms over serialising at 2
// ms prints 1.50, within the goal; a ratio above 2.00 is only printed, not failed.
[[maybe_unused]] const bool kSummary = velun::bench::addSummary([](const velun::bench::Measurements& kept) {
  const double assemble = velun::bench::secondsOf(kept, "AssembleTurnRequest");
  const double serialise = velun::bench::secondsOf(kept, "SerialiseTurnBody");
  if (assemble > 0 && serialise > 0) {
    std::printf("\nturn request: assembly %.3f ms, serialising the body %.3f ms, ratio %.2f (goal <= 2.00)\n",
                assemble * 1e3, serialise * 1e3, assemble / serialise);
  }
});

}  // namespace

BENCHMARK(BM_AssembleTurnRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerialiseTurnBody)->Unit(benchmark::kMicrosecond);
