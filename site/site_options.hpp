#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <variant>

#include "site/relay_store.hpp"

namespace velun::site {

struct SiteOptions {
  /// Empty when the site keeps everything in PostgreSQL and publishes no files.
  std::filesystem::path dataDir;
  /// A libpq connection URL or keyword text; empty for the SQLite file in the data folder.
  std::string database;
  /// Connections to PostgreSQL this process keeps at most.
  size_t databaseConnections = 16;
  /// As given, for the printed address ("127.0.0.1", "[::1]").
  std::string host = "127.0.0.1";
  int port = 0;
  /// A release description to store in the database, then exit instead of serving.
  std::filesystem::path publishRelease;
  std::chrono::seconds timeWindow{600};
  size_t pageBytes = 4 * 1024 * 1024;
  Retention retention = Retention::All;
};

/// The options, or a Russian text saying what is wrong with the command line.
[[nodiscard]] std::variant<SiteOptions, std::string> parseSiteOptions(int argc, const char* const* argv);

/// How to call the program, for a wrong command line.
[[nodiscard]] std::string siteUsage();

}  // namespace velun::site
