// The relay under load on PostgreSQL: many groups of three devices, each device pushing rounds of 50
// items and pulling what is new in pages of 500, through one relay process and through four on one
// database; beside them the database alone doing the same inserts and selects from as many
// connections. Prints rows per second and the 99th percentile latency of each, with the goals.
// `--smoke`: a small run, to see it still works (the test suite's).
#include <arpa/inet.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/common/crypto.hpp"
#include "core/common/hex.hpp"
#include "site/postgres_server.hpp"
#include "site/relay_client.hpp"
#include "site/site_process.hpp"

namespace {

using namespace velun::testing;
using Clock = std::chrono::steady_clock;

struct Load {
  int groups = 1000;
  int rounds = 2;
  int pushItems = 50;
  int pageItems = 500;
  int connections = 16;  // per relay process, and the bare database's
  size_t blobChars = 240;
};

struct Figures {
  double pushRows = 0;  // rows per second
  double pullRows = 0;
  double pushP99 = 0;  // milliseconds
  double pullP99 = 0;
  int failures = 0;
};

double p99(std::vector<double>& samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Writes `number` into the blob's first 8 characters, still base64.
void stampBlob(std::string& blob, uint64_t number) {
  constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int n = 0; n < 8; ++n, number >>= 6) blob[static_cast<size_t>(n)] = kDigits[number & 63];
}

// One thread per connection; thread t serves groups t, t + threads, …; each group's three devices
// push a round, then each pulls everything new, round after round.
template <typename Push, typename Pull>
Figures drive(const Load& load, int threads, Push push, Pull pull) {
  std::mutex mutex;
  std::vector<double> push_ms, pull_ms;
  std::atomic<long long> pushed{0}, pulled{0};
  std::atomic<int> failures{0};
  double push_seconds = 0, pull_seconds = 0;
  const std::string blob = blobOfChars(load.blobChars);
  std::atomic<uint64_t> stamps{0};

  for (int pass = 0; pass < load.rounds; ++pass) {
    // Pushes and pulls are timed apart, so each rate is the one kind of work.
    for (const bool pushing : {true, false}) {
      const auto started = Clock::now();
      std::vector<std::thread> workers;
      for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
          std::vector<double> mine;
          std::vector<std::string> round(static_cast<size_t>(load.pushItems), blob);
          for (int g = t; g < load.groups; g += threads) {
            for (int device = 0; device < 3; ++device) {
              // Every blob differs, as real ones do (a fresh IV each): identical pushes in one second
              // would carry one signature, and the relay keeps a signed push once.
              if (pushing) {
                for (auto& item : round) stampBlob(item, stamps++);
              }
              const auto at = Clock::now();
              const long long rows = pushing ? push(t, g, device, round) : pull(t, g, device);
              mine.push_back(millisSince(at));
              if (rows < 0) ++failures;
              else (pushing ? pushed : pulled) += rows;
            }
          }
          std::lock_guard lock(mutex);
          auto& all = pushing ? push_ms : pull_ms;
          all.insert(all.end(), mine.begin(), mine.end());
        });
      }
      for (auto& worker : workers) worker.join();
      (pushing ? push_seconds : pull_seconds) += millisSince(started) / 1000;
    }
  }
  // Each device pulls every row of its group, its own included: anything else is a row lost (or a
  // push the relay took for a repeat, which the figures would count as work done).
  if (pulled != 3 * pushed) {
    std::printf("rows pushed %lld, pulled %lld: not every device saw every row\n", pushed.load(), pulled.load());
    ++failures;
  }
  return {pushed / push_seconds, pulled / pull_seconds, p99(push_ms), p99(pull_ms), failures.load()};
}

// A device's requests over one kept-alive connection per thread, as the bare side keeps its database
// connections: a new TCP connection and a new client for every request would be the client's cost,
// counted as the relay's.
struct Answer {
  int status = 0;
  std::string body;
};

Answer keptSend(const std::string& url, const TestGroup& group, const std::string& action, const std::string& body,
                const std::string& device) {
  thread_local std::unique_ptr<httplib::Client> client;
  thread_local std::string client_url;
  if (!client || client_url != url) {
    client = std::make_unique<httplib::Client>(url);
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    client->set_read_timeout(std::chrono::seconds(900));
    client_url = url;
  }
  const std::string ts = std::to_string(unixNow());
  const httplib::Headers headers{{"X-Group", group.id},
                                 {"X-Device", device},
                                 {"X-Ts", ts},
                                 {"X-Sig", velun::hexEncode(velun::hmacSha256(group.authKey, ts + "\n" + body))}};
  const auto result = client->Post("/?a=" + action, headers, body, "application/json");
  if (!result) return {};
  return {result->status, result->body};
}

Figures throughRelays(PostgresServer& server, const Load& load, int processes) {
  const std::string database = server.createDatabase();
  TempDir dir;
  std::vector<std::unique_ptr<SiteProcess>> relays;
  for (int n = 0; n < processes; ++n) {
    relays.push_back(std::make_unique<SiteProcess>(
        dir.path() / "data", std::vector<std::string>{"--database", database, "--db-connections",
                                                      std::to_string(load.connections)}));
  }
  std::vector<TestGroup> groups;
  for (int g = 0; g < load.groups; ++g) {
    groups.push_back(TestGroup::make());
    if (sendRelay(relays[0]->url(), groups.back(), {.action = "push", .body = pushBody({}), .registering = true}).status != 200) {
      throw std::runtime_error("the relay did not register a group");
    }
  }
  std::vector<long long> cursors(static_cast<size_t>(load.groups) * 3, 0);
  const int threads = load.connections * processes;
  const auto relayOf = [&](int thread) -> const SiteProcess& { return *relays[static_cast<size_t>(thread % processes)]; };
  Figures figures = drive(
      load, threads,
      [&](int t, int g, int device, const std::vector<std::string>& blobs) -> long long {
        const auto answer = keptSend(relayOf(t).url(), groups[g], "push", pushBody(blobs), "d" + std::to_string(device));
        return answer.status == 200 ? static_cast<long long>(blobs.size()) : -1;
      },
      [&](int t, int g, int device) -> long long {
        long long& after = cursors[static_cast<size_t>(g * 3 + device)];
        long long rows = 0;
        thread_local simdjson::dom::parser parser;
        for (bool more = true; more;) {
          const auto answer = keptSend(relayOf(t).url(), groups[g], "pull", pullBody(after, load.pageItems), "d");
          if (answer.status != 200) return -1;
          // A whole parse, as a device does, but with the fastest parser at hand: the bare side
          // gets its rows parsed by libpq, and a slow client here would be counted as the relay's.
          simdjson::dom::element page;
          simdjson::dom::array items;
          int64_t last = 0;
          if (parser.parse(answer.body).get(page) || page["items"].get(items) || page["last"].get(last) ||
              page["more"].get(more)) {
            return -1;
          }
          for (simdjson::dom::object item : items) {
            std::string_view blob;
            if (item["blob"].get(blob) || blob.empty()) return -1;
            ++rows;
          }
          after = last;
        }
        return rows;
      });
  for (auto& relay : relays) relay->stop();
  return figures;
}

// The same rows straight into a table shaped like the relay's, one transaction per round of 50 and
// one select per page of 500, each connection with its own groups.
Figures bare(PostgresServer& server, const Load& load) {
  const std::string url = server.createDatabase();
  queryPostgres(url,
                "CREATE TABLE items (group_ref bigint, seq bigint, device text, size integer, blob bytea, "
                "PRIMARY KEY (group_ref, seq))");
  std::vector<PGconn*> connections;
  for (int n = 0; n < load.connections; ++n) {
    connections.push_back(PQconnectdb(url.c_str()));
    PQprepare(connections.back(), "insert",
              "INSERT INTO items SELECT $1::int8, $2::int8 + ord, $3, length(blob), blob "
              "FROM unnest($4::bytea[]) WITH ORDINALITY AS item(blob, ord)",
              4, nullptr);
    PQprepare(connections.back(), "select",
              "SELECT seq, device, blob FROM items WHERE group_ref = $1::int8 AND seq > $2::int8 ORDER BY seq LIMIT $3::int8",
              3, nullptr);
  }
  std::vector<long long> last_seq(static_cast<size_t>(load.groups), 0);
  std::vector<long long> cursors(static_cast<size_t>(load.groups) * 3, 0);
  const auto run = [](PGconn* conn, const char* name, const std::vector<std::string>& params, int binary_last) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (size_t n = 0; n < params.size(); ++n) {
      values.push_back(params[n].c_str());
      lengths.push_back(static_cast<int>(params[n].size()));
      formats.push_back(static_cast<int>(n) == binary_last ? 1 : 0);
    }
    return PQexecPrepared(conn, name, static_cast<int>(params.size()), values.data(), lengths.data(), formats.data(), 1);
  };
  Figures figures = drive(
      load, load.connections,
      [&](int t, int g, int device, const std::vector<std::string>& blobs) -> long long {
        // The binary bytea[] the relay sends, built the same way.
        std::string array;
        const auto put = [&](uint32_t v) {
          const uint32_t be = htonl(v);
          array.append(reinterpret_cast<const char*>(&be), 4);
        };
        put(1), put(0), put(17), put(static_cast<uint32_t>(blobs.size())), put(1);
        for (const auto& blob : blobs) put(static_cast<uint32_t>(blob.size())), array.append(blob);
        long long& seq = last_seq[static_cast<size_t>(g)];
        PGresult* result = run(connections[static_cast<size_t>(t)], "insert",
                               {std::to_string(g), std::to_string(seq), "d" + std::to_string(device), array}, 3);
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        seq += static_cast<long long>(blobs.size());
        return ok ? static_cast<long long>(blobs.size()) : -1;
      },
      [&](int t, int g, int device) -> long long {
        long long& after = cursors[static_cast<size_t>(g * 3 + device)];
        long long rows = 0;
        for (int got = load.pageItems; got == load.pageItems;) {
          PGresult* result = run(connections[static_cast<size_t>(t)], "select",
                                 {std::to_string(g), std::to_string(after), std::to_string(load.pageItems)}, -1);
          if (PQresultStatus(result) != PGRES_TUPLES_OK) {
            PQclear(result);
            return -1;
          }
          got = PQntuples(result);
          if (got > 0) {
            const char* seq = PQgetvalue(result, got - 1, 0);
            uint64_t value = 0;
            for (int b = 0; b < 8; ++b) value = (value << 8) | static_cast<unsigned char>(seq[b]);
            after = static_cast<long long>(value);
          }
          rows += got;
          PQclear(result);
        }
        return rows;
      });
  for (PGconn* conn : connections) PQfinish(conn);
  return figures;
}

void print(const char* name, const Figures& f) {
  std::printf("%-26s push %9.0f rows/s  p99 %7.1f ms   pull %9.0f rows/s  p99 %7.1f ms%s\n", name, f.pushRows,
              f.pushP99, f.pullRows, f.pullP99, f.failures ? "   FAILED REQUESTS" : "");
}

void goal(const char* what, double ratio, double wanted) {
  std::printf("  %-44s %5.2f × (goal ≥ %.1f)%s\n", what, ratio, wanted, ratio >= wanted ? "" : "  — below the goal");
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  Load load;
  if (smoke) load = {.groups = 12, .rounds = 1, .pushItems = 50, .pageItems = 500, .connections = 2};
  std::unique_ptr<PostgresServer> server;
  try {
    server = std::make_unique<PostgresServer>(PostgresServer::Options{.durable = true});
  } catch (const std::exception& error) {
    std::printf("relay load: skipped, PostgreSQL is not available: %s\n", error.what());
    return 0;
  }
  std::printf("relay load: %d groups × 3 devices, %d rounds of %d items, pages of %d, %d connections per process\n",
              load.groups, load.rounds, load.pushItems, load.pageItems, load.connections);
  const Figures database = bare(*server, load);
  const Figures one = throughRelays(*server, load, 1);
  const Figures four = throughRelays(*server, load, 4);
  print("bare PostgreSQL", database);
  print("1 relay process", one);
  print("4 relay processes", four);
  goal("push: 1 relay process against the database", one.pushRows / database.pushRows, 0.5);
  goal("pull: 1 relay process against the database", one.pullRows / database.pullRows, 0.5);
  goal("push: 4 relay processes against 1", four.pushRows / one.pushRows, 2.5);
  goal("pull: 4 relay processes against 1", four.pullRows / one.pullRows, 2.5);
  return database.failures + one.failures + four.failures == 0 ? 0 : 1;
}
