// Writes 100,000 journal-shaped rows through the repository's write path and through a bare
// prepared INSERT, each batched in one transaction, and prints both rates and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>

#include "bench/bench_summary.hpp"
#include "core/common/ids.hpp"
#include "core/storage/database.hpp"
#include "core/storage/repository.hpp"
#include "core/storage/secret_keeper.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr int kRows = 100000;

struct Bench {
  velun::testing::TempDir dir;
  std::shared_ptr<velun::RepoShared> shared = std::make_shared<velun::RepoShared>();
  std::unique_ptr<velun::Repository> repo;
  std::string type_id;

  Bench() {
    shared->db = velun::Database::open(dir.file("velun.db"));
    shared->secrets = std::make_shared<velun::KeySecretKeeper>(velun::Key32::random());
    repo = std::make_unique<velun::Repository>(shared, velun::RepoContext{});
    repo->init();
    type_id = velun::newId();
    repo->db().execute("INSERT INTO types (id, profile_id, code, name, updated_at) VALUES (?, ?, 'glucose', 'Сахар', ?)",
                       {type_id, repo->profileId(), repo->nowIso()});
  }
};

constexpr const char* kInsert =
    "INSERT INTO events (id, type_id, item_id, at, at_approx, amount, amount_unit, value, data, note, message_id, "
    "quote, created_by, updated_at, device_id) VALUES (?, ?, NULL, ?, 0, NULL, NULL, ?, ?, NULL, ?, ?, 'ai', ?, ?)";

void BM_RepositoryInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Bench bench;
    auto& repo = *bench.repo;
    const std::string message_id = velun::newId();
    state.ResumeTiming();
    repo.db().transaction([&] {
      for (int n = 0; n < kRows; ++n) {
        const std::string id = velun::newId();
        const velun::Stamp stamp = repo.sync();
        const double value = 5.0 + (n % 40) / 10.0;
        repo.db().execute(kInsert, {id, bench.type_id, stamp.updated_at, value,
                                    velun::Json{{"value", value}, {"context", "натощак"}}, message_id, "сахар 6,2",
                                    stamp.updated_at, stamp.device_id});
        repo.markTest("events", id);
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kRows), benchmark::Counter::kIsRate);
}

void BM_BareInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Bench bench;
    sqlite3* db = nullptr;
    sqlite3_open(bench.dir.file("velun.db").c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
    const std::string message_id = velun::newId();
    const std::string at = bench.repo->nowIso();
    const std::string device = bench.repo->deviceId();
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int n = 0; n < kRows; ++n) {
      const std::string id = velun::newId();
      const double value = 5.0 + (n % 40) / 10.0;
      char data[96];
      std::snprintf(data, sizeof data, "{\"context\":\"натощак\",\"value\":%g}", value);
      sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, bench.type_id.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 3, at.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_double(stmt, 4, value);
      sqlite3_bind_text(stmt, 5, data, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 6, message_id.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 7, "сахар 6,2", -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 8, at.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 9, device.c_str(), -1, SQLITE_STATIC);
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kRows), benchmark::Counter::kIsRate);
}

double rateOf(const velun::bench::Measurements& kept, const std::string& part) {
  for (const auto& [name, rate] : kept.rates) {
    if (name.find(part) != std::string::npos) return rate;
  }
  return 0;
}

[[maybe_unused]] const bool kSummary = velun::bench::addSummary([](const velun::bench::Measurements& kept) {
  const double repository = rateOf(kept, "Repository");
  const double bare = rateOf(kept, "Bare");
  if (repository > 0 && bare > 0) {
    std::printf("\nrepository: %.0f rows/s, bare prepared INSERT: %.0f rows/s, ratio %.2f (goal >= 0.50)\n",
                repository, bare, repository / bare);
  }
});

}  // namespace

BENCHMARK(BM_RepositoryInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
