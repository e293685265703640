// Goals over ten years of a dense diary: the assistant's goals block and the journal's goals strip, with
// ten goals of both kinds, against the bare SQL that reads the same points. The diary is built once per run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>

#include "bench/bench_size.hpp"
#include "bench/bench_summary.hpp"
#include "core/common/ids.hpp"
#include "core/common/time.hpp"
#include "core/journal/goal_action.hpp"
#include "core/journal/goal_progress.hpp"
#include "core/journal/goal_texts.hpp"
#include "core/journal/goals.hpp"
#include "core/journal/goals_screen.hpp"
#include "core/journal/items.hpp"
#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace {

using velun::Json;

// Types and items are created through the repository's functions, the records by plain inserts,
// and the goals last, over a diary that is already full.
struct GoalDiary : velun::testing::RepoFixture {
  GoalDiary() {
    const int records = velun::bench::sized(500'000, 5'000);
    const int days = velun::bench::sized(3650, 365);
    std::map<std::string, std::string> types;
    for (const auto& type : velun::loadTypes(*repo)) types[type["code"]] = type["id"];
    const std::string parliament = velun::createItem(*repo, types["smoke"], "Парламент")["id"];
    const std::string winston = velun::createItem(*repo, types["smoke"], "Винстон")["id"];

    const velun::TimePoint now = clock.now();
    // 500,000 records over 3,650 days give 136 a day, the smoke run's 5,000 over 365 give 13. The
    // floor of 1 keeps the divisions below valid should there ever be fewer records than days.
    const int per_day = std::max(1, records / days);
    const std::string device = repo->deviceId();
    // One transaction around all inserts; otherwise SQLite would commit each record by itself, and
    // building the diary would take far longer.
    repo->db().transaction([&] {
      for (int n = 0; n < records; ++n) {
        // Counts back from now, so the oldest day is written first and times rise with n.
        const int day = days - 1 - n / per_day;
        // A day's records are spread over the 14 hours that end at this time of day. With 136 a
        // day, slot 68 falls 68 * 840 / 136 = 420 minutes in, halfway. The multiplication comes
        // first because the division drops the remainder.
        const auto at = now - std::chrono::hours(24 * day) - std::chrono::hours(14) +
                        std::chrono::minutes((n % per_day) * 14 * 60 / per_day);
        const std::string stamp = velun::localIsoTime(at);
        Json item = nullptr, value = nullptr;
        std::string type, data;
        // The first record of each day is a weight, so weight goals have one point a day however
        // dense the diary is.
        if (n % per_day == 0) {
          type = "weight";
          // Falls by 0.002 a day: at full size from 94.998 on the oldest day to 87.7 on day 0.
          value = 95.0 - (days - day) * 0.002;
          data = Json{{"value", value}}.dump();
        } else {
          // Three in eight are glucose, three smoke, one food and one cardio. With 136 a day the
          // weight always takes a glucose place, leaving 50, 51, 17 and 17.
          switch (n % 8) {
            case 0:
            case 1:
            case 2:
              type = "glucose";
              // From 5.0 up to 10.8, moving with n so that neighbouring readings differ.
              value = 5.0 + n % 60 / 10.0;
              data = Json{{"value", value}}.dump();
              break;
            case 3:
            case 4:
            case 5:
              type = "smoke";
              // Cases 3 and 5 are odd and case 4 is even, so the first item gets two records for
              // each one of the second.
              item = n % 2 ? parliament : winston;
              value = 1;
              data = Json{{"value", 1}}.dump();
              break;
            case 6:
              type = "food";
              value = 40.0;
              // `kcal` exists only inside the JSON, while `value` repeats the carbs. A goal on
              // `kcal` therefore has to look into `data`; the same holds for `km` below.
              data = Json{{"carbs", 40}, {"kcal", 300 + n % 200}}.dump();
              break;
            default:
              type = "cardio";
              value = 10.0;
              data = Json{{"points", 10}, {"km", 1.5}}.dump();
          }
        }
        // Every 97th record is marked as a test one, giving the `is_test` filters something to
        // leave out.
        repo->db().execute(
            "INSERT INTO events (id, type_id, item_id, at, value, data, created_by, updated_at, device_id, is_test) "
            "VALUES (?, ?, ?, ?, ?, ?, 'ai', ?, ?, ?)",
            {velun::newId(), types[type], item, stamp, value, data, stamp, device, n % 97 == 0 ? 1 : 0});
      }
    });

    // Ten goals: daily norms on counts, an item and a field that is not the main one; weight targets from
    // two months and a year ago; a proposal and a closed goal that read nothing.
    const auto add = [&](Json args, int days_ago) {
      // The goal is made with the clock set back, so that it starts in the past and has records to
      // read. The clock must return to `now` afterwards, because the benchmarks take their time
      // from it.
      clock.set(now - std::chrono::hours(24 * days_ago));
      const auto made = velun::goalAction(*repo, args, "", {.now = repo->now(), .by = "user"});
      // A refused goal stops the run here, rather than letting the benchmarks measure fewer goals
      // than intended.
      if (made.failed) throw std::runtime_error(made.content);
      clock.set(now);
      return made.goal->id;
    };
    add({{"type", "smoke"}, {"op", "<="}, {"target", 40}}, 30);
    add({{"type", "smoke"}, {"item", "Парламент"}, {"op", "<="}, {"target", 20}}, 30);
    add({{"type", "food"}, {"field", "kcal"}, {"op", "<="}, {"target", 1800}}, 30);
    add({{"type", "cardio"}, {"field", "km"}, {"op", ">="}, {"target", 5}}, 30);
    add({{"type", "glucose"}, {"op", "<="}, {"target", 100}}, 30);
    // Kept because the next goal names this one as its parent, so it has to be created first.
    const std::string big = add({{"type", "weight"}, {"target", 85}, {"due", "2026-01-01"}}, 60);
    add({{"type", "weight"}, {"target", 88}, {"due", "2025-06-01"}, {"parent", big}}, 20);
    // The longest reach of the weight goals: about 365 points at one weight a day.
    add({{"type", "weight"}, {"target", 80}, {"due", "2026-03-01"}}, 365);
    add({{"action", "propose"}, {"type", "weight"}, {"target", 84}, {"due", "2026-06-01"}}, 1);
    const std::string closed = add({{"type", "glucose"}, {"op", "<="}, {"target", 7}}, 10);
    velun::goalAction(*repo, {{"action", "drop"}, {"id", closed}}, "", {.now = repo->now(), .by = "user"});
  }
};

// The static lives until the program ends, which keeps the database file available to the second
// connection in BM_BareGoalPoints.
GoalDiary& diary() {
  static GoalDiary kept;
  return kept;
}

// The summary puts this name together from "BM_Goals" and "Block", and the next one's from
// "Strip"; a renamed benchmark would silently lose its line.
void BM_GoalsBlock(benchmark::State& state) {
  auto& d = diary();
  for (auto _ : state) benchmark::DoNotOptimize(velun::goalsContext(*d.repo, d.clock.now()));
}

void BM_GoalsStrip(benchmark::State& state) {
  auto& d = diary();
  for (auto _ : state) benchmark::DoNotOptimize(velun::goalsStrip(*d.repo, d.clock.now()));
}

// The same points straight from SQLite: per active goal, its records since its start (a daily goal's
// week) by the (type, time) index, each number stepped over, nothing else worked out.
void BM_BareGoalPoints(benchmark::State& state) {
  // Finding the goals and preparing their statements happens before the loop, so only binding,
  // stepping and resetting are timed.
  auto& d = diary();
  sqlite3* db = nullptr;
  sqlite3_open_v2(d.dir.file("velun.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // A statement with the two texts bound to it on each pass. Copying a Read copies only the
  // pointer; the entry in `reads` is the one finalised at the end.
  struct Read {
    sqlite3_stmt* stmt;
    std::string type_id, since;
  };
  std::vector<Read> reads;
  const velun::TimePoint now = d.clock.now();
  for (const velun::Goal& goal : velun::listGoals(*d.repo)) {
    if (goal.status != "active") continue;
    const std::string type_id =
        d.repo->db().scalar("SELECT id FROM types WHERE code = ? AND profile_id = ?", {goal.typeCode, d.repo->profileId()});
    // A goal without a field reads the column; one on `kcal` reads json_extract(e.data, '$.kcal').
    const std::string value = goal.field.empty() ? "e.value" : "json_extract(e.data, '$." + goal.field + "')";
    // For a goal with an item the name is joined and selected but not filtered on, so records of
    // the type's other items are stepped over and counted too.
    const std::string sql = "SELECT e.at, " + value + (goal.item.empty() ? "" : ", i.name") +
                            " FROM cur_events e" + (goal.item.empty() ? "" : " LEFT JOIN items i ON i.id = e.item_id") +
                            " WHERE e.type_id = ? AND e.at >= ? AND e.is_test = 0 ORDER BY e.at";
    Read read{nullptr, type_id, goal.kind == "daily" ? velun::dailyGoalSince(now) : goal.startAt};
    sqlite3_prepare_v2(db, sql.c_str(), -1, &read.stmt, nullptr);
    reads.push_back(read);
  }
  size_t points = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports the points of one pass and not of all iterations
    // together.
    points = 0;
    double sum = 0;
    for (Read& read : reads) {
      sqlite3_bind_text(read.stmt, 1, read.type_id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(read.stmt, 2, read.since.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(read.stmt) == SQLITE_ROW) {
        ++points;
        sum += sqlite3_column_double(read.stmt, 1);
      }
      // A statement that has been stepped must be reset before it can be bound again on the next
      // pass.
      sqlite3_reset(read.stmt);
    }
    benchmark::DoNotOptimize(sum);
  }
  // Statements go before the connection: sqlite3_close refuses to close while any is still open.
  for (Read& read : reads) sqlite3_finalize(read.stmt);
  sqlite3_close(db);
  state.counters["points"] = static_cast<double>(points);
}

[[maybe_unused]] const bool kSummary = velun::bench::addSummary([](const velun::bench::Measurements& kept) {
  const double bare = velun::bench::secondsOf(kept, "BM_BareGoalPoints");
  for (const char* what : {"Block", "Strip"}) {
    const double ours = velun::bench::secondsOf(kept, std::string("BM_Goals") + what);
    if (ours > 0 && bare > 0) {
      std::printf("goals %s: %.2f ms, bare points %.2f ms, ratio %.2f (goal <= 2.00)\n",
                  std::string(what) == "Block" ? "block for the assistant" : "strip in the journal", ours * 1e3,
                  bare * 1e3, ours / bare);
    }
  }
});

}  // namespace

BENCHMARK(BM_GoalsBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoalsStrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGoalPoints)->Unit(benchmark::kMillisecond);
