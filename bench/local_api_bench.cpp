// One day of the journal read by an outside program through the local API, against a bare cpp-httplib
// endpoint (no-delay, keep-alive) that runs the same SQL and writes the very bytes the API gives. One client
// on one connection, then eight at once, each on its own keep-alive connection. What the comparison prices:
// the key and host checks, routing, the parameters, the repository, and the deadline's hand-over to a worker.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_size.hpp"
#include "bench/bench_summary.hpp"
#include "core/api/api_journal_rows.hpp"
#include "core/api/api_operations.hpp"
#include "core/api/api_server.hpp"
#include "core/common/time.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace {

using velun::Json;

constexpr const char* kTarget = "/api/v1/journal?from=2025-03-04&to=2025-03-05";
const std::string kKey(48, 'a');

// The SQL the journal operation runs for the day: every current record of the period with its type and
// item, test records too (they are counted, not shown).
const std::string kDaySql = std::string("SELECT ") + velun::kJournalColumns +
                            " FROM cur_events e JOIN types t ON t.id = e.type_id LEFT JOIN items i ON i.id = e.item_id "
                            "WHERE +e.profile_id = ? AND julianday(e.at) >= julianday(?) AND julianday(e.at) < "
                            "julianday(?) ORDER BY julianday(e.at)";

// What a bare server does for the answer: one read-only connection per server thread, its statement
// prepared once, the rows written into the same text by the same row writer. No checks, no routing, no
// parameters, no repository, no hand-over to a worker.
struct BareReader {
  sqlite3* db = nullptr;
  sqlite3_stmt* day = nullptr;
  explicit BareReader(const std::string& file) {
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_prepare_v2(db, kDaySql.c_str(), -1, &day, nullptr);
  }
  ~BareReader() {
    sqlite3_finalize(day);
    sqlite3_close(db);
  }
  std::string answer(const std::string& profile) {
    sqlite3_bind_text(day, 1, profile.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(day, 2, "2025-03-04T00:00:00+03:00", -1, SQLITE_STATIC);
    sqlite3_bind_text(day, 3, "2025-03-05T00:00:00+03:00", -1, SQLITE_STATIC);
    velun::JsonText out;
    out.beginObject().key("events").beginArray();
    long long hidden = 0;
    const velun::ColumnReader row(day);
    while (sqlite3_step(day) == SQLITE_ROW) {
      if (row.integer(velun::kJournalTestColumn) != 0) ++hidden;
      else velun::writeJournalEvent(out, row);
    }
    sqlite3_reset(day);
    out.endArray().key("hidden_test").integer(hidden);
    out.key("note").string("тестовые скрыты; include_test=true — показать");
    return out.endObject().take();
  }
};

struct ApiDiary : velun::testing::RepoFixture {
  velun::ApiServer ours{std::make_shared<velun::ApiState>()};
  int oursPort = 0;
  httplib::Server bare;
  std::thread bareThread;
  int barePort = 0;
  std::string body;  // the API's answer for the day, which the bare endpoint must write byte for byte

  ApiDiary() {
    std::map<std::string, std::string> types;
    for (const auto& type : velun::loadTypes(*repo)) types[type["code"]] = type["id"];
    const int records = velun::bench::sized(80, 20);
    const velun::TimePoint day = *velun::parseIsoTime("2025-03-04T07:00:00+03:00");
    for (int n = 0; n < records; ++n) {
      const std::string at = velun::localIsoTime(day + std::chrono::minutes(n * 10));
      if (n % 2 == 0) {
        velun::insertEvent(*repo, {{"type_id", types["glucose"]}, {"at", at}, {"data", {{"value", 5.0 + n % 40 / 10.0}}},
                                   {"quote", "сахар"}, {"is_test", n % 13 == 0 ? 1 : 0}});
      } else {
        velun::insertEvent(*repo, {{"type_id", types["food"]}, {"at", at}, {"data", {{"carbs", 30 + n % 20}}},
                                   {"amount", 150}, {"amount_unit", "г"}, {"quote", "съел кашу"}});
      }
    }
    // Both sides read from the database file itself, not from a write-ahead log that only grows here.
    repo->db().executeScript("PRAGMA wal_checkpoint(TRUNCATE);");
    body = velun::handleApiRequest(*repo, velun::ApiRequest{0, "GET", kTarget, ""}).body;
    if (BareReader(dir.file("velun.db").string()).answer(repo->profileId()) != body) {
      std::fprintf(stderr, "the bare endpoint does not write the API's answer\n");
      std::abort();
    }
    // As the application serves it: the journal is answered on the connection's thread.
    oursPort = ours.start(
        "127.0.0.1", 0, kKey, [this](const velun::ApiRequest& request) { return velun::handleApiRequest(*repo, request); },
        velun::apiAnswersAtOnce);

    const std::string file = dir.file("velun.db").string();
    const std::string profile = repo->profileId();
    bare.set_tcp_nodelay(true);
    // The library closes a kept-alive connection after 5 requests unless told otherwise.
    bare.set_keep_alive_max_count(100'000);
    // A worker for every keep-alive connection, as the API has.
    bare.new_task_queue = [] { return new httplib::ThreadPool(16); };
    bare.Get("/api/v1/journal", [file, profile](const httplib::Request&, httplib::Response& res) {
      thread_local BareReader reader(file);
      res.set_content(reader.answer(profile), "application/json; charset=utf-8");
    });
    barePort = bare.bind_to_any_port("127.0.0.1");
    bareThread = std::thread([this] { bare.listen_after_bind(); });
  }
  ~ApiDiary() {
    ours.stop();
    bare.stop();
    bareThread.join();
  }
};

ApiDiary& diary() {
  static ApiDiary kept;
  return kept;
}

// Keep-alive connections to one server, each made before the clock runs: what is measured is requests.
std::vector<std::unique_ptr<httplib::Client>> connections(int port, int clients, const httplib::Headers& headers) {
  std::vector<std::unique_ptr<httplib::Client>> pool;
  for (int c = 0; c < clients; ++c) {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    client->Get(kTarget, headers);
    pool.push_back(std::move(client));
  }
  return pool;
}

// `requests` GETs of the day spread over the connections; yields the seconds they took, false in `ok` when
// an answer was not the day.
double timedRound(std::vector<std::unique_ptr<httplib::Client>>& pool, const httplib::Headers& headers, int requests,
                  size_t expected_bytes, std::atomic<bool>& ok) {
  auto ask = [&](httplib::Client& client, int count) {
    for (int n = 0; n < count; ++n) {
      auto result = client.Get(kTarget, headers);
      if (!result || result->status != 200 || result->body.size() != expected_bytes) ok = false;
    }
  };
  const auto started = std::chrono::steady_clock::now();
  if (pool.size() == 1) {
    ask(*pool[0], requests);
  } else {
    std::vector<std::thread> threads;
    const int share = requests / static_cast<int>(pool.size());
    for (auto& client : pool) threads.emplace_back(ask, std::ref(*client), share);
    for (auto& thread : threads) thread.join();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Both servers in each iteration, taking turns at going first, so a busy moment of the machine falls on
// both alike; each side's rate is its own requests over its own time. One client takes turns in short
// slices: its rounds are long in wall time and a pause of the machine would otherwise land on one side.
void BM_DayOverHttp(benchmark::State& state, int clients) {
  ApiDiary& d = diary();
  const int slices = clients == 1 ? 8 : 1;
  const int requests = velun::bench::sized(256, 8) / slices;
  const httplib::Headers headers = {{"Authorization", "Bearer " + kKey}};
  auto api = connections(d.oursPort, clients, headers);
  auto bare = connections(d.barePort, clients, headers);
  std::atomic<bool> ok{true};
  double api_seconds = 0, bare_seconds = 0;
  bool api_first = true;
  for (auto _ : state) {
    for (int slice = 0; slice < slices; ++slice) {
      if (api_first) api_seconds += timedRound(api, headers, requests, d.body.size(), ok);
      bare_seconds += timedRound(bare, headers, requests, d.body.size(), ok);
      if (!api_first) api_seconds += timedRound(api, headers, requests, d.body.size(), ok);
      api_first = !api_first;
    }
  }
  if (!ok) state.SkipWithError("a request did not get the day");
  const double served = static_cast<double>(state.iterations()) * requests * slices;
  state.counters["api req/s"] = served / api_seconds;
  state.counters["bare req/s"] = served / bare_seconds;
}

// Where the time of a request goes, for reading the comparison: the operation alone on this thread, the
// bare server's answer alone, and the API server answering a ready body.
void BM_ApiOperationAlone(benchmark::State& state) {
  ApiDiary& d = diary();
  for (auto _ : state) {
    benchmark::DoNotOptimize(velun::handleApiRequest(*d.repo, velun::ApiRequest{0, "GET", kTarget, ""}));
  }
}

void BM_BareAnswerAlone(benchmark::State& state) {
  ApiDiary& d = diary();
  BareReader reader(d.dir.file("velun.db").string());
  for (auto _ : state) benchmark::DoNotOptimize(reader.answer(d.repo->profileId()));
}

void BM_ApiServerAlone(benchmark::State& state) {
  ApiDiary& d = diary();
  velun::ApiServer server{std::make_shared<velun::ApiState>()};
  const int port = server.start("127.0.0.1", 0, kKey, [&d](const velun::ApiRequest&) { return velun::ApiAnswer{200, d.body}; });
  const httplib::Headers headers = {{"Authorization", "Bearer " + kKey}};
  auto pool = connections(port, 1, headers);
  for (auto _ : state) benchmark::DoNotOptimize(pool[0]->Get(kTarget, headers));
}

[[maybe_unused]] const bool kSummary = velun::bench::addSummary([](const velun::bench::Measurements& kept) {
  velun::bench::rateRatioLine(kept, "local API, a day of the journal, 1 client", "API", "BM_DayOverHttp/c1 api req/s",
                              "bare", "BM_DayOverHttp/c1 bare req/s", 0.8, "req/s");
  velun::bench::rateRatioLine(kept, "local API, a day of the journal, 8 clients", "API", "BM_DayOverHttp/c8 api req/s",
                              "bare", "BM_DayOverHttp/c8 bare req/s", 0.8, "req/s");
});

}  // namespace

BENCHMARK_CAPTURE(BM_DayOverHttp, c1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DayOverHttp, c8, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiOperationAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareAnswerAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApiServerAlone)->Unit(benchmark::kMicrosecond);
