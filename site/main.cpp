// velunor-site: the maker's site services as a server anyone can run. Prints its address as the first
// line, then serves until SIGTERM or SIGINT.
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "core/common/clock.hpp"
#include "core/net/http_server.hpp"
#include "site/relay_service.hpp"
#include "site/release_service.hpp"
#include "site/site_options.hpp"
#include "site/site_routes.hpp"
#include "site/postgres_relay_store.hpp"
#include "site/sqlite_relay_store.hpp"

namespace {

std::string bindableHost(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// Checked as the site would answer it, so a description that would be refused is never published.
int publishRelease(const velun::site::SiteOptions& options) {
  const auto text = velun::site::releaseFile(options.publishRelease);
  if (!text) {
    std::cerr << "velunor-site: --publish-release: не читается файл " << options.publishRelease << "\n";
    return 1;
  }
  // An unreadable or refused file returns before the store is opened, so the database is not
  // touched.
  if (const auto problem = velun::site::releaseProblem(*text)) {
    std::cerr << "velunor-site: --publish-release: " << *problem << "; опубликованное остаётся прежним\n";
    return 1;
  }
  // One connection is enough: this path makes a single store call and starts no server.
  velun::site::PostgresRelayStore store(options.database, 1);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(velun::systemClock().now().time_since_epoch());
  store.publishRelease(*text, now.count());
  std::cout << "описание выпуска опубликовано" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = velun::site::parseSiteOptions(argc, argv);
  // The variant holds either a problem text or the options. Returning here means the std::get
  // below cannot throw. Exit code 2 marks a bad command line, 1 a failure later on.
  if (const auto* problem = std::get_if<std::string>(&parsed)) {
    std::cerr << "velunor-site: " << *problem << "\n" << velun::site::siteUsage() << "\n";
    return 2;
  }
  const auto& options = std::get<velun::site::SiteOptions>(parsed);

  // Blocked before any thread starts, so every thread inherits the mask and only sigwait takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    // Inside the try, so a database error while publishing is also reported on stderr with exit
    // code 1.
    if (!options.publishRelease.empty()) return publishRelease(options);
    if (!options.dataDir.empty()) std::filesystem::create_directories(options.dataDir);
    std::unique_ptr<velun::site::RelayStore> store;
    velun::site::ReleaseSource release;
    if (options.database.empty()) {
      store = std::make_unique<velun::site::SqliteRelayStore>(options.dataDir / "relay.db");
      // The path is captured by value and the file is read at each call of the source, not here.
      release = [file = options.dataDir / "release.json"] { return velun::site::releaseFile(file); };
    } else {
      auto postgres = std::make_unique<velun::site::PostgresRelayStore>(options.database, options.databaseConnections);
      // The raw pointer is taken before the move below empties `postgres`. It stays valid because
      // the move hands over ownership without moving the object, and `store`, declared before the
      // server, is destroyed after it.
      release = [found = postgres.get()] { return found->release(); };
      store = std::move(postgres);
    }
    velun::site::SiteMetrics metrics;
    velun::site::Relay relay(
        *store, velun::systemClock(),
        {.timeWindow = options.timeWindow, .maxPageBytes = options.pageBytes, .retention = options.retention}, &metrics);
    velun::HttpServer server(velun::site::siteServerLimits());
    velun::site::serveRoutes(server, velun::site::siteRoutes(relay, metrics, std::move(release)), &metrics);
    const int port = server.listen(bindableHost(options.host), options.port);
    // Printed only once listen has returned, with the port it reported and the host still in its
    // brackets. std::endl flushes, so a parent process reading a pipe gets the line at once.
    std::cout << "http://" << options.host << ":" << port << std::endl;

    int received = 0;
    // Parks the main thread until a stop signal is pending, then shutdown goes on as ordinary
    // code, outside a signal handler.
    sigwait(&stop_signals, &received);
    server.stop();
  } catch (const std::exception& error) {
    std::cerr << "velunor-site: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
