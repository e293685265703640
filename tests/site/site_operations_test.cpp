#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "site/site_fixture.hpp"

namespace velun::testing {
namespace {

using SiteOperations = SiteTest;
VELUN_ON_EVERY_RELAY_STORE(SiteOperations);

HttpResponse get(const SiteProcess& site, const std::string& path) {
  return HttpClient().fetch(HttpRequest{"GET", site.url() + path});
}

// The value of one sample line of the metrics text, or -1 when it is missing.
double sample(const std::string& metrics, const std::string& name) {
  std::istringstream lines(metrics);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + " ", 0) == 0) return std::stod(line.substr(name.size() + 1));
  }
  return -1;
}

TEST_P(SiteOperations, HealthReadsAndWritesTheStoreAndMetricsCountWhatWasServed) {
  const HttpResponse health = get(*site, "/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(Json::parse(health.body, nullptr, false), Json::parse(R"({"ok": true})"));

  const TestGroup group = registered();
  push(group, {blobOfChars(40), blobOfChars(60)});
  EXPECT_EQ(pullAll(group).size(), 2u);
  EXPECT_EQ(call(group.rekeyed(), {.action = "pull", .body = pullBody(0, 5)}).status, 401);

  const HttpResponse metrics = get(*site, "/metrics");
  ASSERT_EQ(metrics.status, 200);
  EXPECT_EQ(metrics.header("Content-Type").rfind("text/plain; version=0.0.4", 0), 0u) << metrics.header("Content-Type");
  const struct {
    const char* name;
    double value;
  } expected[] = {
      {R"(velunor_site_requests_total{route="relay.push",status="200"})", 2},  // registering and pushing
      {R"(velunor_site_requests_total{route="relay.pull",status="200"})", 1},
      {R"(velunor_site_requests_total{route="relay.pull",status="401"})", 1},
      {R"(velunor_site_requests_total{route="health",status="200"})", 1},
      {R"(velunor_site_request_seconds_count{route="relay.pull"})", 2},
      {R"(velunor_site_request_seconds_bucket{route="relay.pull",le="+Inf"})", 2},
      {"velunor_relay_pushed_rows_total", 2},
      {"velunor_relay_pushed_blob_bytes_total", 100},
      {"velunor_relay_pulled_rows_total", 2},
      {"velunor_relay_pulled_blob_bytes_total", 100},
  };
  for (const auto& line : expected) EXPECT_EQ(sample(metrics.body, line.name), line.value) << line.name << "\n" << metrics.body;
}

// What the operator types must never carry the password: it would sit in the process list.
TEST(SiteDatabaseOptions, RefusesAPasswordInTheAddressWithoutRepeatingIt) {
  const char* urls[] = {
      "postgresql://velun:Secret-42@localhost/relay",
      "postgres://velun:Secret-42@[::1]:5432/relay",
      "postgresql:///relay?host=/run/postgresql&password=Secret-42",
      "host=/run/postgresql dbname=relay PassWord=Secret-42",
  };
  for (const char* url : urls) {
    const std::string command = std::string(VELUN_SITE_BINARY) + " --database '" + url + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 2) << url;
    EXPECT_NE(output.find("PGPASSFILE"), std::string::npos) << url << ": " << output;
    EXPECT_EQ(output.find("Secret-42"), std::string::npos) << url << ": " << output;
  }
}

// The message of a refused envelope {success, message, data}.
std::string errorOfEnvelope(const HttpResponse& answer) {
  const Json body = Json::parse(answer.body, nullptr, false);
  if (answer.status != 503 || !body.is_object() || body["success"] != false) return answer.body;
  return body["message"].get<std::string>();
}

std::string commandLine(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A database that stops taking connections, then takes them again: health says so without a word of
// the password, and the relay's pool reconnects by itself.
TEST(SitePostgres, HealthFollowsTheDatabaseAndNoAnswerOrArgumentCarriesThePassword) {
  PostgresServer* server = sharedPostgres();
  if (!server) GTEST_SKIP() << "PostgreSQL is not available: " << postgresMissing();
  TempDir dir;
  const std::string database = server->createDatabase();
  SiteProcess site(dir.path() / "data", {"--database", database});
  const std::string name = PostgresServer::nameIn(database);
  const std::string admin = server->urlOf("postgres");

  ASSERT_EQ(get(site, "/health").status, 200);
  queryPostgres(admin, "ALTER DATABASE " + name + " ALLOW_CONNECTIONS false");
  queryPostgres(admin, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name + "'");
  const HttpResponse down = get(site, "/health");
  EXPECT_EQ(down.status, 503);
  EXPECT_NE(down.body.find("база данных"), std::string::npos) << down.body;
  queryPostgres(admin, "ALTER DATABASE " + name + " ALLOW_CONNECTIONS true");
  EXPECT_EQ(get(site, "/health").status, 200) << "connected again";

  for (const HttpResponse& answer : {down, get(site, "/metrics"), get(site, "/health")}) {
    EXPECT_EQ(answer.body.find(server->password()), std::string::npos) << answer.body;
  }
  EXPECT_EQ(commandLine(site.pid()).find(server->password()), std::string::npos);
  EXPECT_EQ(site.stop(), 0);
}

struct Finished {
  int status = -1;
  std::string output;
};

// velunor-site run to its end with `args`, its output and errors together.
Finished runSite(const std::string& args) {
  FILE* pipe = popen((std::string(VELUN_SITE_BINARY) + " " + args + " 2>&1").c_str(), "r");
  if (!pipe) return {};
  Finished finished;
  char buffer[512];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) finished.output.append(buffer, got);
  finished.status = WEXITSTATUS(pclose(pipe));
  return finished;
}

// On PostgreSQL the release description is published into the database and served by every process
// from there, at once; one that would be refused is not published and the last one stays.
TEST(SitePostgres, ServesTheReleaseDescriptionPublishedIntoTheDatabase) {
  PostgresServer* server = sharedPostgres();
  if (!server) GTEST_SKIP() << "PostgreSQL is not available: " << postgresMissing();
  TempDir dir;
  const std::string database = server->createDatabase();
  SiteProcess first(dir.path() / "first", {"--database", database});
  // A file in the data folder is the other setup's: here the database decides.
  std::filesystem::create_directories(dir.path() / "second");
  std::ofstream(dir.path() / "second" / "release.json") << R"({"version": "0.0.1"})";
  SiteProcess second(dir.path() / "second", {"--database", database});
  const auto versionAt = [](const SiteProcess& site) {
    const HttpResponse answer = get(site, "/api/velunor/release");
    const Json body = Json::parse(answer.body, nullptr, false);
    if (answer.status != 200 || !body.is_object()) return std::to_string(answer.status) + " " + answer.body;
    return body["data"]["version"].get<std::string>();
  };
  EXPECT_EQ(errorOfEnvelope(get(first, "/api/velunor/release")), "описание выпуска не опубликовано");

  const auto publish = [&](const std::string& text) {
    std::ofstream(dir.path() / "release.json", std::ios::trunc) << text;
    return runSite("--database '" + database + "' --publish-release " + (dir.path() / "release.json").string());
  };
  const Finished published = publish(R"({"version": "9.1.0", "notes": "новое"})");
  EXPECT_EQ(published.status, 0) << published.output;
  EXPECT_EQ(versionAt(first), "9.1.0");
  EXPECT_EQ(versionAt(second), "9.1.0");

  const struct {
    const char* text;
    const char* problem;
  } refused[] = {
      {R"({"notes": "без версии"})", "нужен объект JSON с полем version"},
      {R"({"version": 9})", "нужен объект JSON с полем version"},
      {"не JSON", "нужен объект JSON с полем version"},
  };
  for (const auto& bad : refused) {
    const Finished refusal = publish(bad.text);
    EXPECT_EQ(refusal.status, 1) << bad.text;
    EXPECT_NE(refusal.output.find(bad.problem), std::string::npos) << refusal.output;
  }
  const Finished missing = runSite("--database '" + database + "' --publish-release " + (dir.path() / "nowhere.json").string());
  EXPECT_EQ(missing.status, 1) << missing.output;
  EXPECT_EQ(versionAt(second), "9.1.0") << "the last good one stays";

  const Finished without_database = runSite("--data-dir " + dir.path().string() + " --publish-release x.json");
  EXPECT_EQ(without_database.status, 2);
  EXPECT_NE(without_database.output.find("release.json"), std::string::npos) << without_database.output;
  EXPECT_EQ(first.stop(), 0);
  EXPECT_EQ(second.stop(), 0);
}

}  // namespace
}  // namespace velun::testing
