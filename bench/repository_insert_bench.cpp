// The write path a record takes (`insertEvent`: computed fields, the main value, test mark, capture)
// against a bare prepared INSERT of the same columns on the same file, with the capture trigger in
// place: 100,000 rows in one transaction, and rows one at a time each in its own transaction (what a
// person's note does), at the same durability.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>

#include "bench/bench_size.hpp"
#include "bench/bench_summary.hpp"
#include "core/common/ids.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace {

using velun::Json;
using velun::bench::sized;

int batchRows() { return sized(100'000, 500); }
int singleRows() { return sized(2'000, 20); }

// A fresh diary with its seeded types: the glucose reading is what the rows are.
struct Bench : velun::testing::RepoFixture {
  std::string type_id;

  Bench() {
    for (const auto& type : velun::loadTypes(*repo)) {
      if (type["code"] == "glucose") type_id = type["id"];
    }
  }

  Json record(int n, const std::string& message_id) const {
    const double value = 5.0 + (n % 40) / 10.0;
    return {{"type_id", type_id},
            {"at", repo->nowIso()},
            {"data", {{"value", value}, {"context", "натощак"}}},
            {"quote", "сахар 6,2"},
            {"message_id", message_id}};
  }
};

constexpr const char* kInsert =
    "INSERT INTO events (id, type_id, at, at_approx, value, data, message_id, quote, created_by, updated_at, "
    "device_id) VALUES (?, ?, ?, 0, ?, ?, ?, ?, 'ai', ?, ?)";

// The same row by hand: a prepared statement, values bound as they are.
class BareWriter {
 public:
  explicit BareWriter(Bench& bench) : bench_(bench) {
    sqlite3_open(bench.dir.file("velun.db").c_str(), &db_);
    // The settings every connection of ours has, so only the code path differs.
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-32768", nullptr, nullptr,
                 nullptr);
    sqlite3_prepare_v2(db_, kInsert, -1, &stmt_, nullptr);
    at_ = bench.repo->nowIso();
    device_ = bench.repo->deviceId();
    message_ = velun::newId();
  }
  ~BareWriter() {
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }
  BareWriter(const BareWriter&) = delete;
  BareWriter& operator=(const BareWriter&) = delete;

  void exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

  void insert(int n) {
    const std::string id = velun::newId();
    const double value = 5.0 + (n % 40) / 10.0;
    char data[96];
    std::snprintf(data, sizeof data, "{\"context\":\"натощак\",\"value\":%g}", value);
    sqlite3_bind_text(stmt_, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt_, 2, bench_.type_id.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt_, 3, at_.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_double(stmt_, 4, value);
    sqlite3_bind_text(stmt_, 5, data, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt_, 6, message_.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt_, 7, "сахар 6,2", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt_, 8, at_.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt_, 9, device_.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(stmt_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
  }

 private:
  Bench& bench_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string at_, device_, message_;
};

void countRows(benchmark::State& state, int rows) {
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * rows), benchmark::Counter::kIsRate);
}

// `batched`: every row in one transaction; else each row in its own, as a person's note is written.
void BM_InsertEvent(benchmark::State& state, bool batched) {
  const int rows = batched ? batchRows() : singleRows();
  for (auto _ : state) {
    state.PauseTiming();
    Bench bench;
    const std::string message_id = velun::newId();
    state.ResumeTiming();
    const auto write = [&] {
      for (int n = 0; n < rows; ++n) velun::insertEvent(*bench.repo, bench.record(n, message_id));
    };
    if (batched) bench.repo->db().transaction(write);
    else write();
  }
  countRows(state, rows);
}

void BM_BareInsert(benchmark::State& state, bool batched) {
  const int rows = batched ? batchRows() : singleRows();
  for (auto _ : state) {
    state.PauseTiming();
    Bench bench;
    auto writer = std::make_unique<BareWriter>(bench);
    state.ResumeTiming();
    if (batched) writer->exec("BEGIN IMMEDIATE");
    for (int n = 0; n < rows; ++n) {
      if (!batched) writer->exec("BEGIN IMMEDIATE");
      writer->insert(n);
      if (!batched) writer->exec("COMMIT");
    }
    if (batched) writer->exec("COMMIT");
    state.PauseTiming();
    writer.reset();
    state.ResumeTiming();
  }
  countRows(state, rows);
}

[[maybe_unused]] const bool kSummary = velun::bench::addSummary([](const velun::bench::Measurements& kept) {
  using velun::bench::rateRatioLine;
  rateRatioLine(kept, "records in one transaction", "insertEvent", "BM_InsertEvent/batch", "bare INSERT",
                "BM_BareInsert/batch", 0.5);
  rateRatioLine(kept, "records one by one", "insertEvent", "BM_InsertEvent/each", "bare INSERT", "BM_BareInsert/each", 0.5);
});

}  // namespace

BENCHMARK_CAPTURE(BM_InsertEvent, batch, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BareInsert, batch, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_InsertEvent, each, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BareInsert, each, false)->Unit(benchmark::kMillisecond)->Iterations(3);
