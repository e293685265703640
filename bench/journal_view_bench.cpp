// The journal screen over ten years of a dense diary (readings, meals with items, pills, sleep spans,
// corrections, test records): `journalView` for a day, a week, a month and a year, as the page asks for
// it (the first 200 rows, every summary and count), against the bare indexed query that reads every row
// of the period. The diary is built once per run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <memory>

#include "bench/bench_size.hpp"
#include "bench/bench_summary.hpp"
#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/items.hpp"
#include "core/journal/journal_period.hpp"
#include "core/journal/journal_view.hpp"
#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace {

using velun::Json;

// Each string is both the period asked for and the last part of a benchmark's name, so the
// registrations below must use the same words for the summary to find them.
constexpr std::array<const char*, 4> kPeriods = {"day", "week", "month", "year"};
constexpr size_t kPage = 200;  // the rows the page asks for at a time

// Only items and types go through the repository's functions; the records are inserted directly,
// with quotes, spans and corrections filled in by hand.
struct Diary : velun::testing::RepoFixture {
  velun::TimePoint anchor;  // a day well inside the diary (three years back at full size)

  Diary() {
    const int records = velun::bench::sized(500'000, 5'000);
    const int days = velun::bench::sized(3650, 365);
    std::map<std::string, std::string> types;
    for (const auto& type : velun::loadTypes(*repo)) types[type["code"]] = type["id"];
    std::vector<std::string> foods, pills;
    for (const char* name : {"овсянка", "гречка", "яблоко", "хлеб", "творог", "суп", "котлета", "салат"}) {
      foods.push_back(velun::createItem(*repo, types["food"], name)["id"]);
    }
    for (const char* name : {"метформин", "инсулин"}) pills.push_back(velun::createItem(*repo, types["med"], name)["id"]);

    const velun::TimePoint now = clock.now();
    // Whole-number arithmetic: 3650 * 3 / 10 = 1095 days back, and 109 in the smoke run. Records
    // lie on both sides of it.
    anchor = now - std::chrono::hours(24 * (days * 3 / 10));
    // 136 records a day at full size, 13 in the smoke run, and never 0, since it is a divisor
    // below.
    const int per_day = std::max(1, records / days);
    const std::string device = repo->deviceId();
    // A single commit for the whole diary; one per record would make the set-up far slower.
    repo->db().transaction([&] {
      std::string previous;
      for (int n = 0; n < records; ++n) {
        const int day = days - 1 - n / per_day;
        // The day's first record is 14 hours before this time of day, and with 136 a day the next
        // ones follow about six minutes apart.
        const auto at = now - std::chrono::hours(24 * day) - std::chrono::hours(14) +
                        std::chrono::minutes((n % per_day) * 14 * 60 / per_day);
        const std::string stamp = velun::localIsoTime(at);
        const std::string id = velun::newId();
        // Everything starts as null and each case fills in only what its type has: a med record
        // keeps no value, a glucose record no item.
        Json item = nullptr, amount = nullptr, unit = nullptr, at_from = nullptr, value = nullptr;
        std::string type, data, quote;
        // Of every six records two are glucose, two food, one med and one sleep.
        switch (n % 6) {
          case 0:
          case 3:
            type = "glucose";
            value = 5.0 + n % 60 / 10.0;
            // Case 0 has an even n and case 3 an odd one, so the two contexts alternate.
            data = Json{{"value", value}, {"context", n % 2 ? "после еды" : "натощак"}}.dump();
            quote = "сахар " + velun::formatNumber(value.get<double>(), 1);
            break;
          case 1:
          case 4:
            type = "food";
            // In these cases n moves in steps of three (1, 4, 7, 10 and on), and three shares no
            // factor with the eight foods, so all of them come up in turn.
            item = foods[n % foods.size()];
            // 150 to 230 in steps of 20, as the remainder is taken before the multiplication.
            amount = 150 + n % 5 * 20;
            unit = "г";
            value = 30.0 + n % 20;
            data = Json{{"carbs", value}, {"kcal", 250 + n % 100}}.dump();
            quote = "съел, граммов " + std::to_string(amount.get<int>());
            break;
          case 2:
            type = "med";
            item = pills[n % pills.size()];
            data = Json{{"dose", "1000 мг"}, {"taken", true}}.dump();
            quote = "выпил таблетку";
            break;
          default:
            type = "sleep";
            // Sleep is a span: `at` is its end and `at_from` lies seven hours earlier, so it can
            // begin before the period that holds its end.
            at_from = velun::localIsoTime(at - std::chrono::hours(7));
            data = Json{{"what", "проснулся"}}.dump();
            quote = "проснулся";
        }
        // Every 97th record is a test one. Where n % 53 is 1 the record supersedes the one just
        // before it, whatever its type: 1 replaces 0, 54 replaces 53.
        repo->db().execute(
            "INSERT INTO events (id, type_id, item_id, at, amount, amount_unit, value, data, quote, created_by, "
            "updated_at, device_id, at_from, is_test, supersedes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'ai', ?, ?, ?, ?, ?)",
            {id, types[type], item, stamp, amount, unit, value, data, quote, stamp, device, at_from,
             n % 97 == 0 ? 1 : 0, n % 53 == 1 && !previous.empty() ? Json(previous) : Json()});
        // Set after the insert, so that a correction points at its predecessor and not at itself.
        previous = id;
      }
    });
    // No ANALYZE: a person's diary has no statistics either, and the plans must hold without them.
  }
};

// Whichever benchmark runs first builds the diary, before its timed loop begins; the rest reuse
// it, along with its file.
Diary& diary() {
  static Diary kept;
  return kept;
}

// The anchor is moved to local midnight. View and bare query both take it from here, so they
// cannot drift to different periods.
velun::JournalQuery query(const char* period, size_t limit = 0) {
  velun::JournalQuery asked;
  asked.period = period;
  asked.anchor = velun::startOfLocalDay(diary().anchor);
  asked.rowsLimit = limit;
  return asked;
}

// `limit` 0 writes out every row of the period, which the page never asks for.
void BM_JournalView(benchmark::State& state, const char* period, size_t limit) {
  // Taking the reference here also builds the diary ahead of the timing; inside the loop `diary()`
  // only returns it.
  auto& repo = *diary().repo;
  size_t rows = 0;
  for (auto _ : state) {
    // The query is put together anew on each pass, as part of the timed work, though it amounts to
    // little beside the view.
    Json view = velun::journalView(repo, query(period, limit), diary().clock.now());
    rows = view["rows"].size();
    benchmark::DoNotOptimize(view);
  }
  // With a limit this counts the rows handed out, not those in the period, so it can be lower than
  // the bare query's count for the same period.
  state.counters["rows"] = static_cast<double>(rows);
}

// The same rows straight from SQLite: the current records of the period by the index on their time
// (held to it as the view is), every column read.
void BM_BareJournalQuery(benchmark::State& state, const char* period) {
  auto& d = diary();
  // The same anchor and `now` as the view gets, so both cover one range: `from` included, `to`
  // left out.
  const velun::JournalPeriod range = velun::journalPeriod(period, query(period).anchor, d.clock.now());
  // Written by the function that wrote the stored stamps, because the query compares them with
  // `at` as text.
  const std::string from = velun::localIsoTime(range.from), to = velun::localIsoTime(range.to);
  sqlite3* db = nullptr;
  sqlite3_open_v2(d.dir.file("velun.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  // The unary plus keeps SQLite from using an index on `profile_id`, leaving the time range to
  // drive the search. The LEFT JOIN keeps records without an item, such as glucose and sleep.
  sqlite3_prepare_v2(db,
                     "SELECT e.*, t.name AS type_name, i.name AS item_name FROM cur_events e "
                     "JOIN types t ON t.id = e.type_id LEFT JOIN items i ON i.id = e.item_id "
                     "WHERE +e.profile_id = ? AND e.at >= ? AND e.at < ? AND e.is_test = 0 ORDER BY e.at",
                     -1, &stmt, nullptr);
  size_t rows = 0;
  for (auto _ : state) {
    sqlite3_bind_text(stmt, 1, d.repo->profileId().c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, from.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, to.c_str(), -1, SQLITE_TRANSIENT);
    // Starts over on each pass, so the counter shows the rows of a single run of the query.
    rows = 0;
    size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++rows;
      // Asking for the length makes SQLite turn a number into text first, so no column is merely
      // skipped; a null adds 0.
      for (int col = 0; col < sqlite3_column_count(stmt); ++col) bytes += static_cast<size_t>(sqlite3_column_bytes(stmt, col));
    }
    // Needed before the next pass can bind its values again.
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(bytes);
  }
  // The statement must be finalised first, or sqlite3_close would refuse.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.counters["rows"] = static_cast<double>(rows);
}

[[maybe_unused]] const bool kSummary = velun::bench::addSummary([](const velun::bench::Measurements& kept) {
  for (const char* period : kPeriods) {
    // "BM_JournalView/year" is also the beginning of "BM_JournalView/year_all_rows". The lookup
    // takes the first match in name order, which is the shorter name, so the limited view is
    // compared here as long as it ran.
    const double view = velun::bench::secondsOf(kept, std::string("BM_JournalView/") + period);
    const double bare = velun::bench::secondsOf(kept, std::string("BM_BareJournalQuery/") + period);
    if (view > 0 && bare > 0) {
      std::printf("journal %s: journalView %.2f ms, bare query %.2f ms, ratio %.2f (goal <= 2.00)\n", period,
                  view * 1e3, bare * 1e3, view / bare);
    }
  }
  // The full listing is set against the same bare year query, but its line states no goal.
  const double all = velun::bench::secondsOf(kept, "BM_JournalView/year_all_rows");
  const double bare = velun::bench::secondsOf(kept, "BM_BareJournalQuery/year");
  if (all > 0 && bare > 0) {
    std::printf("journal year with every row written out (not asked for by the page): %.2f ms, ratio %.2f\n",
                all * 1e3, all / bare);
  }
});

}  // namespace

// The second argument becomes the name after the slash, here "BM_JournalView/day", and the rest
// are passed to the function.
BENCHMARK_CAPTURE(BM_JournalView, day, "day", kPage)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareJournalQuery, day, "day")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JournalView, week, "week", kPage)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareJournalQuery, week, "week")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JournalView, month, "month", kPage)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareJournalQuery, month, "month")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JournalView, year, "year", kPage)->Unit(benchmark::kMillisecond);
// A limit of 0 lifts the page's cap. Its name has to sort after plain "year", or the summary would
// pick this run for the year line.
BENCHMARK_CAPTURE(BM_JournalView, year_all_rows, "year", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareJournalQuery, year, "year")->Unit(benchmark::kMillisecond);
