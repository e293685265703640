#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "site/postgres_server.hpp"
#include "site/relay_client.hpp"
#include "site/site_process.hpp"
#include "support/temp_dir.hpp"

namespace velun::testing {

// Pages of at most this many blob bytes, so byte-capped pages need only small blobs.
inline constexpr int kPageBytes = 1000;
// A short window, so a stale request is only minutes old.
inline constexpr int kTimeWindow = 60;

/// Where the relay under test keeps its data.
enum class RelayBackend { Sqlite, Postgres };

inline std::string backendName(const ::testing::TestParamInfo<RelayBackend>& info) {
  return info.param == RelayBackend::Sqlite ? "sqlite" : "postgres";
}

/// Runs a suite of SiteTest once on each backend.
#define VELUN_ON_EVERY_RELAY_STORE(suite)                                                                    \
  INSTANTIATE_TEST_SUITE_P(Stores, suite,                                                                 \
                           ::testing::Values(::velun::testing::RelayBackend::Sqlite,                      \
                                             ::velun::testing::RelayBackend::Postgres),                   \
                           ::velun::testing::backendName)

/// The arguments that put a relay on `database` (a fresh one from the shared server when empty), or
/// skips the test, saying why, when PostgreSQL is missing.
inline std::vector<std::string> postgresArgs(std::string& database) {
  if (database.empty()) {
    PostgresServer* server = sharedPostgres();
    if (!server) return {};
    database = server->createDatabase();
  }
  return {"--database", database};
}

/// A fresh velunor-site on an empty data folder (and, on PostgreSQL, an empty database), stopped with
/// SIGTERM after each test.
class SiteTest : public ::testing::TestWithParam<RelayBackend> {
 protected:
  void SetUp() override {
    if (GetParam() == RelayBackend::Postgres && !sharedPostgres()) {
      GTEST_SKIP() << "PostgreSQL is not available: " << postgresMissing();
    }
    start();
  }
  void TearDown() override {
    if (site) {
      EXPECT_EQ(site->stop(), 0) << "SIGTERM ends the site cleanly";
    }
  }

  void start() { site = another(siteArgs); }

  /// One more relay process on the same data, with `extra` arguments.
  std::unique_ptr<SiteProcess> another(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"--time-window", std::to_string(kTimeWindow), "--page-bytes", std::to_string(kPageBytes)};
    args.insert(args.end(), extra.begin(), extra.end());
    if (GetParam() == RelayBackend::Postgres) {
      for (auto& arg : postgresArgs(database)) args.push_back(arg);
    }
    return std::make_unique<SiteProcess>(dir.path() / "data", args);
  }

  HttpResponse call(const TestGroup& group, const RelayCall& relay_call) const {
    return sendRelay(site->url(), group, relay_call);
  }
  HttpResponse callAt(const SiteProcess& relay, const TestGroup& group, const RelayCall& relay_call) const {
    return sendRelay(relay.url(), group, relay_call);
  }

  /// A group the site already knows.
  TestGroup registered() const {
    TestGroup group = TestGroup::make();
    EXPECT_EQ(call(group, {.action = "push", .body = pushBody({}), .registering = true}).status, 200);
    return group;
  }

  void push(const TestGroup& group, const std::vector<std::string>& blobs, const std::string& device = "device-a") const {
    const HttpResponse answer = call(group, {.action = "push", .body = pushBody(blobs), .device = device});
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  /// The answer of a pull that must succeed, from `relay` or the site.
  Json pull(const TestGroup& group, long long after, long long limit, const SiteProcess* relay = nullptr) const {
    const HttpResponse answer = callAt(relay ? *relay : *site, group, {.action = "pull", .body = pullBody(after, limit)});
    EXPECT_EQ(answer.status, 200) << answer.body;
    return Json::parse(answer.body, nullptr, false);
  }

  /// Every item of the group, page after page.
  Json pullAll(const TestGroup& group, const SiteProcess* relay = nullptr) const {
    Json items = Json::array();
    long long after = 0;
    for (bool more = true; more;) {
      const Json page = pull(group, after, 500, relay);
      if (!page.is_object()) break;
      for (const auto& item : page["items"]) items.push_back(item);
      after = page["last"].get<long long>();
      more = page["more"].get<bool>();
    }
    return items;
  }

  /// Arguments of the site each test starts with, beside the common ones.
  std::vector<std::string> siteArgs;
  TempDir dir;
  /// The relay's database on PostgreSQL, kept across restarts.
  std::string database;
  std::unique_ptr<SiteProcess> site;
};

/// The error text of a refusal.
inline std::string errorOf(const HttpResponse& answer) {
  const Json body = Json::parse(answer.body, nullptr, false);
  return body.is_object() && body.contains("error") && body["error"].is_string() ? body["error"].get<std::string>() : "";
}

}  // namespace velun::testing
