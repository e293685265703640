#pragma once

#include <chrono>
#include <memory>

#include "core/app/app_core.hpp"
#include "core/common/time.hpp"
#include "fakes/fake_ai_provider.hpp"
#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"

namespace velun::testing {

// The application on a fresh diary with its assistant on a scripted gateway on loopback, the clock
// pinned in Moscow. The automatic queue runs only when a test drives it.
struct GatewayApp {
  void start(const char* script, AppCore::Options options = {}) {
    gateway = std::make_unique<fakes::FakeAiProvider>(Json::parse(script));
    gateway->start();
    options.dataDir = dir.path() / "data";
    options.clock = &clock;
    options.queueFirstTry = std::chrono::hours(1);
    options.queuePeriod = std::chrono::hours(1);
    app = std::make_unique<AppCore>(options);
    app->start();
    Repository repo = app->repo();
    repo.setSetting("ai_base_url", gateway->address() + "/api/v1");
    repo.setSetting("ai_key", "sk-scripted");
  }
  Json call(const char* name, const Json& args = Json::object()) { return callRpc(*app, platform, name, args); }

  TempDir dir;
  ScopedTimeZone zone{kMoscow};
  FixedClock clock{*parseIsoTime("2025-03-05T09:00:00+03:00")};
  NoDesktop platform;
  std::unique_ptr<fakes::FakeAiProvider> gateway;
  std::unique_ptr<AppCore> app;
};

}  // namespace velun::testing
