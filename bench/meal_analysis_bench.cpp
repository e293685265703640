// The meal analysis of a 90-day report over a ten-year diary whose last 90 days are dense: a reading
// every 5 minutes, four meals a day of one to three food records, smoking spans, pills, exercise,
// sleep, two predictions a day and some corrected records. Ours reads the period ±1 day and its
// predictions as a report does, analyses the meals and pools the most eaten product; the bare side is
// one prepared aggregate over the same current records (per local day: the readings' count, mean, min
// and max, and the food's sum), stepped to the end. The diary is built once per run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>

#include "bench/bench_size.hpp"
#include "bench/bench_summary.hpp"
#include "core/common/ids.hpp"
#include "core/common/time.hpp"
#include "core/journal/items.hpp"
#include "core/journal/meal_analysis.hpp"
#include "core/journal/meal_reader.hpp"
#include "core/journal/product_analysis.hpp"
#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace {

using velun::Json;
using std::chrono::hours;
using std::chrono::minutes;

// Sets the report's window and the length of the dense stretch. The benchmark names and the
// printed line carry the number 90 as plain text, so a new value must be changed there too.
constexpr int kPeriodDays = 90;

struct Diary : velun::testing::RepoFixture {
  velun::TimePoint from, to;  // the report's period: the last 90 days up to the end of today
  std::string most_eaten_id, most_eaten_name;
  int records = 0;

  Diary() {
    const int years_days = velun::bench::sized(3650, 120);
    // One day more than the period: 91 makes days 90 to 0 dense, while the period itself covers
    // days 89 to 0. Day 90 lies in the margin before `from`, which both benchmarks also read.
    const int dense_days = velun::bench::sized(kPeriodDays + 1, 4);
    std::map<std::string, std::string> types;
    for (const auto& type : velun::loadTypes(*repo)) types[type["code"]] = type["id"];
    std::vector<std::pair<std::string, std::string>> foods;  // id, name
    for (const char* name : {"овсянка", "гречка", "яблоко", "хлеб", "творог", "суп", "котлета", "салат"}) {
      foods.emplace_back(velun::createItem(*repo, types["food"], name)["id"], name);
    }
    const std::string pill = velun::createItem(*repo, types["med"], "метформин")["id"];
    const std::string cigarette = velun::createItem(*repo, types["smoke"], "сигарета")["id"];
    const std::string walk = velun::createItem(*repo, types["cardio"], "ходьба")["id"];

    const velun::TimePoint today = velun::startOfLocalDay(clock.now());
    to = today + hours(24);
    from = to - hours(24 * kPeriodDays);
    const std::string device = repo->deviceId();
    std::map<std::string, int> eaten;
    std::string last_id;
    // Counts inserted rows. Every 211th becomes a test record, and the running value also varies
    // the corridor of each prediction.
    int serial = 0;

    // Writes the row straight into `events`, so nothing is computed on the way: `value` and `data`
    // are both the caller's to give. A null Json is stored as NULL. The id is returned because
    // corrections and predictions must name the row they refer to.
    auto insert = [&](const char* type, velun::TimePoint at, Json item, Json amount, Json unit, Json value,
                      const std::string& data, Json at_from = nullptr, Json assumed = nullptr, Json supersedes = nullptr) {
      const std::string id = velun::newId();
      const std::string stamp = velun::localIsoTime(at);
      repo->db().execute(
          "INSERT INTO events (id, type_id, item_id, at, amount, amount_unit, value, data, quote, created_by, "
          "updated_at, device_id, at_from, assumed, supersedes, is_test) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'запись', 'ai', ?, ?, ?, ?, ?, ?)",
          {id, types[type], item, stamp, amount, unit, value, data, stamp, device, at_from, assumed, supersedes,
           ++serial % 211 == 0 ? 1 : 0});
      // Counts every row written, test records and superseded versions included, so it exceeds
      // what the aggregate sees.
      ++records;
      return id;
    };
    // The corridor starts at 6, 7 or 8 and is 1.5 or 2.5 wide. With `serial` 301, low is 7 and
    // high is 9.5, so 7.0 is a hit. As the caller passes 7.0 each time, only a low of 8 gives a
    // miss, which mixes both results.
    auto predict = [&](velun::TimePoint made, const std::string& about, const std::string& outcome, double value) {
      const double low = 6 + serial % 3, high = low + 1.5 + serial % 2;
      const char* result = value >= low && value <= high ? "hit" : "miss";
      repo->db().execute(
          "INSERT INTO predictions (id, type_id, low, high, criteria, made_at, outcome_event_id, result, miss_by, "
          "about_events, model, updated_at, device_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'opus', ?, ?)",
          {velun::newId(), types["glucose"], low, high, "выше коридора — гречка виновата", velun::localIsoTime(made),
           outcome, result, 0, Json::array({about}).dump(), velun::localIsoTime(made), device});
    };

    // One transaction around the whole fill means one commit for tens of thousands of rows instead
    // of one for each.
    repo->db().transaction([&] {
      for (int day = years_days - 1; day >= 0; --day) {
        // Days run from the oldest down to 0, which is today. Today gets its full set of records
        // too, up to the evening, whatever hour the clock shows.
        const velun::TimePoint midnight = today - hours(24 * day);
        if (day >= dense_days) {
          // The sparse years: a morning reading, a meal and a pill a day.
          insert("glucose", midnight + hours(7), nullptr, nullptr, nullptr, 5.5 + day % 7 / 10.0, R"({"value":5.5})");
          const auto& food = foods[day % foods.size()];
          insert("food", midnight + hours(8), food.first, 200, "г", 40, R"({"carbs":40,"kcal":300})");
          insert("med", midnight + hours(8), pill, nullptr, nullptr, nullptr, R"({"dose":"500 мг","taken":true})");
          continue;
        }
        // Readings every 5 minutes: a curve that rises after each meal.
        std::vector<std::pair<velun::TimePoint, std::string>> readings;
        for (int slot = 0; slot < 288; ++slot) {
          // A sawtooth between 5.0 and 8.9 that repeats every 40 slots: slot 1 gives 5.7, slot 5
          // gives 8.5, slot 6 wraps to 5.2. It depends on the slot alone, so each dense day has
          // the same readings.
          const double value = 5.0 + (slot * 7 % 40) / 10.0;
          const auto at = midnight + minutes(5 * slot);
          readings.emplace_back(at, insert("glucose", at, nullptr, nullptr, nullptr, value,
                                           R"({"value":)" + std::to_string(value) + "}"));
        }
        // A span is stored with its end in `at` and its start in `at_from`. This one runs from
        // 23:00 to 07:00, so it crosses midnight and belongs to the day it ends on.
        insert("sleep", midnight + hours(7), nullptr, nullptr, nullptr, nullptr, R"({"what":"проснулся"})",
               velun::localIsoTime(midnight - hours(1)));
        for (int meal = 0; meal < 4; ++meal) {
          // Meals start near 8, 12, 16 and 20 o'clock, shifted by 0, 5 or 10 minutes. Day 4, meal
          // 1 starts at 12:05 and has 1 + 5 % 3 = 3 parts, at 12:05, 12:12 and 12:19.
          const auto t0 = midnight + hours(8 + meal * 4) + minutes(day % 3 * 5);
          const int parts = 1 + (day + meal) % 3;
          std::string first;
          for (int part = 0; part < parts; ++part) {
            const auto& food = foods[(day * 4 + meal * 3 + part) % foods.size()];
            // The third part is a small one of 3 g; the others hold 20 to 49 g. On day 4 the parts
            // of a three-part meal carry 24, 25 and 3.
            const double carbs = part == 2 ? 3 : 20 + (day + part) % 30;
            // The array is passed as JSON text, the form the column stores, and not as a parsed
            // array. Otherwise the value is null and the column stays NULL.
            Json assumed = (day + meal) % 5 == 0 ? Json(R"(["amount"])") : Json();
            const std::string id = insert("food", t0 + minutes(part * 7), food.first, 150, "г", carbs,
                                          R"({"carbs":)" + std::to_string(carbs) + R"(,"kcal":250})", nullptr, assumed);
            // Counted once for each food record: the correction below does not add to it, and the
            // sparse years are left out.
            ++eaten[food.first];
            if (first.empty()) first = id;
            // Now and then a record is corrected: the new version supersedes it.
            if ((day + meal + part) % 7 == 0) {
              // The old row stays in the table and the new one points to it through `supersedes`,
              // at the same time and for the same food. Day 4, meal 1, part 2 is such a case (4 +
              // 1 + 2 = 7): its carbs go from 3 to 8.
              insert("food", t0 + minutes(part * 7), food.first, 180, "г", carbs + 5,
                     R"({"carbs":)" + std::to_string(carbs + 5) + R"(,"kcal":280})", nullptr, nullptr, id);
            }
          }
          if (meal == 1 || meal == 3) {
            // `readings` is indexed by five-minute slot, so adding 12 picks the reading one hour
            // after the meal starts. For 12:05 that is 725 / 5 + 12 = 157, the reading of 13:05.
            // The latest meal, at 20:10, gives 254, still inside the day's 288.
            const auto& settled = readings[static_cast<size_t>(std::chrono::duration_cast<minutes>(t0 - midnight).count() / 5 + 12) % 288];
            predict(t0 - minutes(10), first, settled.second, 7.0);
          }
        }
        for (int smoke = 0; smoke < 3; ++smoke) {
          // Spans of 15 minutes ending at 10:00, 14:00 and 18:00, between the meals. The report
          // settings below name this type as background.
          const auto end = midnight + hours(10 + smoke * 4);
          insert("smoke", end, cigarette, nullptr, nullptr, 1, R"({"value":1})", velun::localIsoTime(end - minutes(15)));
        }
        insert("med", midnight + hours(8), pill, nullptr, nullptr, nullptr, R"({"dose":"500 мг","taken":true})");
        insert("med", midnight + hours(20), pill, nullptr, nullptr, nullptr, R"({"dose":"500 мг","taken":true})");
        insert("cardio", midnight + hours(18), walk, nullptr, nullptr, 30, R"({"km":3})",
               velun::localIsoTime(midnight + hours(17) + minutes(30)));
      }
    });
    int most = 0;
    for (const auto& [id, count] : eaten) {
      // The strict comparison over a map ordered by id settles a tie in favour of the smallest id.
      if (count > most) {
        most = count;
        most_eaten_id = id;
      }
    }
    for (const auto& [id, name] : foods) {
      if (id == most_eaten_id) most_eaten_name = name;
    }
  }
};

// Built by the first benchmark that asks for it and then shared. Both ask before their timed loop,
// so the fill is never part of a measurement, and neither changes the diary afterwards.
Diary& diary() {
  static Diary kept;
  return kept;
}

const velun::OrderedJson& reportSettings() {
  static const velun::OrderedJson settings = {{"background", {"smoke"}}};
  return settings;
}

void BM_MealAnalysis90Days(benchmark::State& state) {
  auto& d = diary();
  size_t meals = 0, episodes = 0;
  for (auto _ : state) {
    // The read is timed together with the analysis, since the bare query also pays for fetching
    // its rows.
    velun::MealInput input = velun::readMealInput(*d.repo, d.from, d.to, reportSettings());
    // Meals are cut to the period only after the analysis, so those at its edges are still worked
    // out with the records of the margin around them.
    Json analysis = velun::mealsInPeriod(velun::analyzeMeals(input), d.from, d.to);
    Json product = velun::analyzeProduct(analysis, d.most_eaten_id, {d.most_eaten_name});
    meals = analysis["meals"].size();
    episodes = product["n"].get<size_t>();
    benchmark::DoNotOptimize(product);
  }
  state.counters["meals"] = static_cast<double>(meals);
  state.counters["episodes"] = static_cast<double>(episodes);
}

// The same current records from SQLite alone: one aggregate per local day, prepared once.
void BM_MealBareAggregate90Days(benchmark::State& state) {
  auto& d = diary();
  // Widened by a day at each end, so the aggregate scans the same stretch as the report's read.
  const std::string from = velun::localIsoTime(d.from - hours(24)), to = velun::localIsoTime(d.to + hours(24));
  sqlite3* db = nullptr;
  sqlite3_open_v2(d.dir.file("velun.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  // A CASE without ELSE yields NULL for other types, which the aggregates skip, so one pass serves
  // both readings and food. The unary plus keeps SQLite from choosing an index on `profile_id`.
  // Stamps are local times, so their first ten characters are the local date.
  sqlite3_prepare_v2(db,
                     "SELECT substr(e.at, 1, 10) AS day, "
                     "count(CASE WHEN e.type_code = 'glucose' THEN e.value END), "
                     "avg(CASE WHEN e.type_code = 'glucose' THEN e.value END), "
                     "min(CASE WHEN e.type_code = 'glucose' THEN e.value END), "
                     "max(CASE WHEN e.type_code = 'glucose' THEN e.value END), "
                     "sum(CASE WHEN e.type_code = 'food' THEN e.value END) "
                     "FROM cur_events e WHERE +e.profile_id = ? AND julianday(e.at) >= julianday(?) "
                     "AND julianday(e.at) < julianday(?) AND e.is_test = 0 GROUP BY day",
                     -1, &stmt, nullptr);
  size_t days = 0;
  for (auto _ : state) {
    sqlite3_bind_text(stmt, 1, d.repo->profileId().c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, from.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, to.c_str(), -1, SQLITE_TRANSIENT);
    days = 0;
    double total = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++days;
      total += sqlite3_column_double(stmt, 2);
    }
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // iteration depends on this.
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(total);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // At full size this is 91: the 90 days and the margin day before them. The margin after today
  // holds no records.
  state.counters["days"] = static_cast<double>(days);
  state.counters["records"] = static_cast<double>(d.records);
}

// The variable exists for its initialiser, which registers the callback before `main` runs. The
// names looked up must match the registered benchmarks. Both times must be positive, so the ratio
// cannot divide by zero; it compares times, so lower is better.
[[maybe_unused]] const bool kSummary = velun::bench::addSummary([](const velun::bench::Measurements& kept) {
  const double ours = velun::bench::secondsOf(kept, "BM_MealAnalysis90Days");
  const double bare = velun::bench::secondsOf(kept, "BM_MealBareAggregate90Days");
  if (ours > 0 && bare > 0) {
    std::printf("meal analysis of 90 days: ours %.2f ms, bare %.2f ms, ratio %.2f (goal <= 1.50)\n", ours * 1e3,
                bare * 1e3, ours / bare);
  }
});

}  // namespace

BENCHMARK(BM_MealAnalysis90Days)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MealBareAggregate90Days)->Unit(benchmark::kMillisecond);
