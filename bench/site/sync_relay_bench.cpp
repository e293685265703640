// The sync engine against a relay on loopback, beside bare loops doing the same work: a push round
// of 200 rows (one SELECT, each row dumped and sealed, one POST) and a pull page of 500 (one page
// fetched, each blob opened, written by one prepared statement in one transaction).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "bench/bench_size.hpp"
#include "bench/bench_summary.hpp"
#include "core/common/json_read.hpp"
#include "core/storage/capture.hpp"
#include "site/sync_devices.hpp"

namespace {

using velun::Json;
using velun::bench::sized;
using velun::testing::Device;

int pushRows() { return sized(200, 20); }
// Must not exceed the limit of 500 that the bare pull asks for, as that loop fetches a single
// page.
int pullRows() { return sized(500, 50); }

// A relay and one device of a registered group; the device's seeded rows are already sent.
struct Relay {
  // Members are built in this order and destroyed in reverse: the site needs the directory for its
  // whole life, and `keys` is derived from `key`, so neither pair may be swapped.
  velun::testing::TempDir dir;
  velun::testing::SiteProcess site{dir.path() / "site", {}};
  std::string group = velun::newId();
  std::string key = velun::base64UrlEncode(velun::randomBytes(32));
  Device device;
  velun::SyncKeys keys = velun::deriveSyncKeys(*velun::readGroupKey(key));

  Relay() {
    device.join(site.url(), group, key);
    // Emptying the queue after joining and before the first sync leaves none of the setup's rows
    // to send, so a timed push carries just what `write` has queued.
    device.db().execute("DELETE FROM outbox");
    device.engine.syncNow(device.repo(), true);
  }

  /// `rows` readings written the way a note writes them, each queued for sending.
  void write(int rows) {
    device.db().transaction([&] {
      for (int n = 0; n < rows; ++n) device.reading(5.0 + (n % 40) / 10.0);
    });
  }

  /// A request signed as the engine signs it.
  velun::HttpRequest signedCall(const std::string& action, std::string body) const {
    velun::HttpRequest request;
    request.method = "POST";
    request.url = site.url() + "/?a=" + action;
    // The body is moved into the request first, and the signature is then taken over
    // `request.body`; the parameter is no longer usable by then.
    request.body = std::move(body);
    // Unix time in seconds. The same string goes into the header and into the signature, so the
    // two must not be computed separately.
    const std::string ts = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    request.headers = {{"Content-Type", "application/json"},
                       {"X-Group", group},
                       {"X-Device", "bare-device"},
                       {"X-Ts", ts},
                       {"X-Sig", velun::signSyncRequest(keys, ts, request.body)}};
    return request;
  }
};

// Keeps SQLite's storage class, so an integer is not turned into a fraction or a string when the
// row is dumped. Whatever is left is read as text.
Json columnValue(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt, column);
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, column);
    case SQLITE_NULL: return nullptr;
    default: return reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  }
}

// A second connection to the device's own database, beside the one the repository holds. The
// caller must close it.
sqlite3* openBare(Relay& relay) {
  sqlite3* db = nullptr;
  sqlite3_open(relay.device.fx.dir.file("velun.db").c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  return db;
}

void countRows(benchmark::State& state, int rows) {
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * rows), benchmark::Counter::kIsRate);
}

void BM_EnginePush(benchmark::State& state) {
  Relay relay;
  // One relay serves all iterations, so its store grows by a round each time, while the device has
  // only the freshly written rows to send.
  for (auto _ : state) {
    state.PauseTiming();
    relay.write(pushRows());
    state.ResumeTiming();
    if (relay.device.engine.push(relay.device.repo()) != pushRows()) state.SkipWithError("not every row was sent");
  }
  countRows(state, pushRows());
}

void BM_BarePush(benchmark::State& state) {
  Relay relay;
  sqlite3* db = openBare(relay);
  sqlite3_stmt* select = nullptr;
  // Prepared once outside the loop. The join takes the full current row for each queued id, so
  // only ids are read from the queue.
  sqlite3_prepare_v2(db, "SELECT e.* FROM outbox o JOIN events e ON e.id = o.id WHERE o.tbl = 'events'", -1, &select,
                     nullptr);
  const velun::HttpClient http;
  for (auto _ : state) {
    state.PauseTiming();
    relay.write(pushRows());
    state.ResumeTiming();
    Json items = Json::array();
    while (sqlite3_step(select) == SQLITE_ROW) {
      Json row = Json::object();
      for (int column = 0; column < sqlite3_column_count(select); ++column) {
        row[sqlite3_column_name(select, column)] = columnValue(select, column);
      }
      // Copied out before the row is moved into the sealed text below.
      const std::string id = row["id"];
      items.push_back({{"id", "events:" + id},
                       {"blob", velun::sealSyncBlob(relay.keys, Json{{"t", "events"}, {"row", std::move(row)}}.dump())}});
    }
    sqlite3_reset(select);
    if (!http.fetch(relay.signedCall("push", Json{{"items", items}}.dump())).ok()) state.SkipWithError("push refused");
    state.PauseTiming();
    // The queue is emptied by hand, with the clock paused. Without this the next round would
    // select and send the same rows again.
    sqlite3_exec(db, "DELETE FROM outbox", nullptr, nullptr, nullptr);
    state.ResumeTiming();
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  countRows(state, pushRows());
}

// A relay holding exactly one page of another device's readings, and a device that has not seen them.
struct PullSetup {
  Relay relay;
  Device other;
  std::string writer;

  PullSetup() {
    other.join(relay.site.url(), relay.group, relay.key);
    // Dropping what joining and seeding queued leaves the readings written next as the only rows
    // this device pushes, which gives the page its exact size.
    other.db().execute("DELETE FROM outbox");
    other.db().transaction([&] {
      for (int n = 0; n < pullRows(); ++n) other.reading(6.0);
    });
    other.engine.push(other.repo());
    writer = other.repo().deviceId();
    relay.device.repo().setSetting("sync_repull_v2", "1");
  }

  /// Forgets what the last pull brought.
  void rewind() {
    relay.device.db().execute("DELETE FROM events WHERE device_id = ?", {writer});
    relay.device.repo().setSetting("sync_last_pull", "0");
  }
};

void BM_EnginePull(benchmark::State& state) {
  PullSetup setup;
  Device& device = setup.relay.device;
  for (auto _ : state) {
    state.PauseTiming();
    setup.rewind();
    state.ResumeTiming();
    // The count returned is checked in each iteration, so a pull that applied less than the page
    // cannot pass as a fast one.
    if (device.engine.pull(device.repo()) != pullRows()) state.SkipWithError("not every row was applied");
  }
  countRows(state, pullRows());
}

void BM_BarePull(benchmark::State& state) {
  PullSetup setup;
  sqlite3* db = openBare(setup.relay);
  std::vector<std::string> columns;
  sqlite3_stmt* info = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('events')", -1, &info, nullptr);
  while (sqlite3_step(info) == SQLITE_ROW) columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info, 0)));
  sqlite3_finalize(info);
  std::string names, marks;
  // Builds the column list and its placeholders from the table itself, so the statement follows
  // the schema. Columns id and at would give "id", "at" and ?, ?.
  for (const auto& column : columns) {
    names += (names.empty() ? "\"" : ", \"") + column + "\"";
    marks += marks.empty() ? "?" : ", ?";
  }
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, ("INSERT INTO events (" + names + ") VALUES (" + marks + ")").c_str(), -1, &insert,
                     nullptr);
  const velun::HttpClient http;
  for (auto _ : state) {
    state.PauseTiming();
    setup.rewind();
    state.ResumeTiming();
    const velun::HttpResponse answer =
        http.fetch(setup.relay.signedCall("pull", Json{{"after", 0}, {"limit", 500}}.dump()));
    const Json page = velun::parseJsonOr(answer.body, Json());
    int written = 0;
    // One transaction for the page, so its rows share a single commit, which is timed as well.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const Json& item : page["items"]) {
      const auto plain = velun::openSyncBlob(setup.relay.keys, item["blob"].get<std::string>());
      const Json row = velun::parseJsonOr(*plain, Json())["row"];
      for (size_t n = 0; n < columns.size(); ++n) {
        const Json& value = row[columns[n]];
        // SQLite numbers parameters from 1, the column list from 0.
        const int at = static_cast<int>(n) + 1;
        // The integer test must come before the general number test, which is also true for
        // integers and would bind them as doubles.
        if (value.is_null()) sqlite3_bind_null(insert, at);
        else if (value.is_number_integer()) sqlite3_bind_int64(insert, at, value.get<int64_t>());
        else if (value.is_number()) sqlite3_bind_double(insert, at, value.get<double>());
        else sqlite3_bind_text(insert, at, value.get_ref<const std::string&>().c_str(), -1, SQLITE_TRANSIENT);
      }
      // A refused row is only left out of the count; the comparison after the commit then reports
      // the iteration as failed.
      if (sqlite3_step(insert) == SQLITE_DONE) ++written;
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (written != pullRows()) state.SkipWithError("not every row was written");
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  countRows(state, pullRows());
}

// The names must match the functions registered below. The 200 and 500 in the labels are fixed
// text and do not follow `pushRows` and `pullRows`.
[[maybe_unused]] const bool kSummary = velun::bench::addSummary([](const velun::bench::Measurements& kept) {
  using velun::bench::rateRatioLine;
  rateRatioLine(kept, "sync push round of 200", "engine", "BM_EnginePush", "bare loop", "BM_BarePush", 0.6);
  rateRatioLine(kept, "sync pull page of 500", "engine", "BM_EnginePull", "bare loop", "BM_BarePull", 0.6);
});

}  // namespace

BENCHMARK(BM_EnginePush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnginePull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePull)->Unit(benchmark::kMillisecond);
