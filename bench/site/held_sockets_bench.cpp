// How long the page's RPC, a local API request and a relay pull take while any local program holds
// 1,000 idle sockets (half of them asked one request first) and 1,000 sockets dripping a request head
// against the same server. The client
// alternates a kept-alive connection with a fresh one, as the page and a program calling the API do.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_size.hpp"
#include "bench/bench_summary.hpp"
#include "core/api/api_server.hpp"
#include "host/bridge/bridge_server.hpp"
#include "host/platform/headless/headless_platform.hpp"
#include "site/relay_client.hpp"
#include "site/site_process.hpp"
#include "support/held_sockets.hpp"
#include "support/temp_dir.hpp"

namespace {

using velun::bench::sized;
using Request = std::function<bool(bool fresh_connection)>;

const std::string kKey = "0123456789abcdef0123456789abcdef";

// Used for the idle and the dripping sockets alike, so a full run holds 2,000 sockets in all and a
// smoke run 200.
size_t heldEach() { return sized<size_t>(1000, 100); }
int requests() { return sized(400, 20); }

// The p99 of each measured road, in milliseconds, for the closing lines.
std::map<std::string, double>& p99s() {
  static std::map<std::string, double> kept;
  return kept;
}

// Ten seconds is far beyond every goal below, so a slow answer is recorded with its real time
// instead of being cut off as a failure.
void patient(httplib::Client& client) {
  client.set_connection_timeout(10, 0);
  client.set_read_timeout(10, 0);
  client.set_keep_alive(true);
}

// The server must already be listening on `port`. `road` is the key under which `goalLine` later
// looks up the p99, so both must spell it the same.
void measureUnderAttack(benchmark::State& state, const char* road, int port, const Request& request) {
  velun::testing::raiseDescriptorLimit();
  velun::testing::HeldSockets attack(port, {.silent = heldEach() / 2, .asking = heldEach() / 2, .dripping = heldEach()});
  // Timing starts only once the sockets are open; otherwise the first samples would meet a server
  // not yet loaded.
  attack.waitUntilOpened();
  std::vector<double> taken;
  int unanswered = 0;
  for (auto _ : state) {
    for (int index = 0; index < requests(); ++index) {
      const auto started = std::chrono::steady_clock::now();
      // Odd indexes ask for a fresh connection. A failed request is timed too, so a timeout pushes
      // the percentiles up.
      if (!request(index % 2 == 1)) ++unanswered;
      taken.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
  }
  std::sort(taken.begin(), taken.end());
  // Nearest rank: 400 samples give ceil(396) - 1 = index 395, leaving four slower ones; the smoke
  // run's 20 give index 19, the slowest. `taken` must not be empty.
  const double p99 = taken[static_cast<size_t>(std::ceil(0.99 * static_cast<double>(taken.size()))) - 1];
  // Stored before the error check, so the closing line appears even when some requests failed.
  p99s()[road] = p99;
  state.counters["p99_ms"] = p99;
  state.counters["p50_ms"] = taken[taken.size() / 2];
  state.counters["unanswered"] = unanswered;
  if (unanswered > 0) state.SkipWithError("requests went unanswered");
}

void BM_PageRpcUnderHeldSockets(benchmark::State& state) {
  velun::testing::TempDir dir;
  velun::AppCore app(velun::AppCore::Options{.dataDir = dir.path() / "data"});
  app.start();
  velun::HeadlessPlatform platform(app.state());
  velun::BridgeServer bridge(app, platform);
  bridge.start();
  httplib::Client kept("127.0.0.1", bridge.port());
  patient(kept);
  const httplib::Headers token{{"X-Velun-Token", bridge.token()}};
  measureUnderAttack(state, "page RPC", bridge.port(), [&](bool fresh) {
    // Built on every call but connects only when used, so the kept road opens no extra connection,
    // while a fresh sample includes the connect time.
    httplib::Client once("127.0.0.1", bridge.port());
    patient(once);
    auto res = (fresh ? once : kept).Post("/rpc/appState", token, "{}", "application/json");
    return res && res->status == 200;
  });
  bridge.stop();
  app.stop();
}
// One iteration already makes all the requests; wall time counts because the client mostly waits.
BENCHMARK(BM_PageRpcUnderHeldSockets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LocalApiUnderHeldSockets(benchmark::State& state) {
  velun::ApiServer server(std::make_shared<velun::ApiState>());
  // Port 0 lets the system choose. The fixed answer keeps journal work out of the measurement.
  const int port = server.start("127.0.0.1", 0, kKey, [](const velun::ApiRequest&) { return velun::ApiAnswer{200, "{}"}; });
  httplib::Client kept("127.0.0.1", port);
  patient(kept);
  const httplib::Headers key{{"Authorization", "Bearer " + kKey}};
  measureUnderAttack(state, "local API", port, [&](bool fresh) {
    httplib::Client once("127.0.0.1", port);
    patient(once);
    auto res = (fresh ? once : kept).Get("/api/v1/journal", key);
    return res && res->status == 200;
  });
}
BENCHMARK(BM_LocalApiUnderHeldSockets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RelayPullUnderHeldSockets(benchmark::State& state) {
  // Must precede `SiteProcess`: the call inside `measureUnderAttack` comes after the relay has
  // started, too late for it to inherit.
  velun::testing::raiseDescriptorLimit();  // the relay inherits it
  velun::testing::TempDir dir;
  velun::testing::SiteProcess site(dir.path() / "site", {});
  const auto group = velun::testing::TestGroup::make();
  (void)sendRelay(site.url(), group, {.action = "push", .body = velun::testing::pushBody({}), .registering = true});
  const int port = std::stoi(site.url().substr(site.url().rfind(':') + 1));
  // The flag is ignored: every pull goes through the same `sendRelay` call.
  measureUnderAttack(state, "relay pull", port, [&](bool) {
    // An `HttpError` becomes an unanswered request, so the round goes on.
    try {
      return sendRelay(site.url(), group,
                       {.action = "pull", .body = velun::testing::pullBody(0, 10), .timeout = std::chrono::seconds(10)})
                 .status == 200;
    } catch (const velun::HttpError&) {
      return false;
    }
  });
}
BENCHMARK(BM_RelayPullUnderHeldSockets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints nothing for a road that did not run, as under a benchmark filter.
void goalLine(const char* road, double goal_ms) {
  const auto found = p99s().find(road);
  if (found == p99s().end()) return;
  std::printf("%s under %zu idle + %zu dripping sockets: p99 %.1f ms (goal < %.0f ms)\n", road, heldEach(), heldEach(),
              found->second, goal_ms);
}

// The measurements go unused because the reporter keeps only mean times and counters ending in
// "/s", not "p99_ms".
const bool registered = velun::bench::addSummary([](const velun::bench::Measurements&) {
  goalLine("page RPC", 500);
  goalLine("local API", 500);
  goalLine("relay pull", 1000);
});

}  // namespace
