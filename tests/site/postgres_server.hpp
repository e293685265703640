#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_dir.hpp"

namespace velun::testing {

/// A PostgreSQL server of the test program's own: made by initdb in a temporary folder, serving only on
/// a Unix socket there, run by an unprivileged user when the tests run as root (PostgreSQL refuses
/// root). It asks for a password; the password sits only in the file PGPASSFILE names, which this
/// program's environment (and so every relay it starts) carries.
class PostgresServer {
 public:
  struct Options {
    /// Off for the tests (only relay processes are killed, never the machine), on for the benchmark.
    bool durable = false;
  };
  /// Throws std::runtime_error saying why the server did not start.
  explicit PostgresServer(Options options);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  /// A new empty database; yields the URL a relay is given (no password in it).
  [[nodiscard]] std::string createDatabase();
  /// The URL of the database `name` on this server.
  [[nodiscard]] std::string urlOf(const std::string& name) const;
  /// The name of the database a URL of createDatabase names.
  [[nodiscard]] static std::string nameIn(const std::string& url);

  /// The password, so tests can look for it where it must never appear.
  [[nodiscard]] const std::string& password() const { return password_; }
  [[nodiscard]] const std::filesystem::path& socketDir() const { return dir_.path(); }
  /// The server's own log.
  [[nodiscard]] std::string log() const;

 private:
  TempDir dir_;
  std::filesystem::path bin_;
  std::string password_;
  int databases_ = 0;
};

/// The one server of this test program, started on first use and stopped at exit; nothing when
/// PostgreSQL is not installed or did not start, and then `postgresMissing()` says why.
PostgresServer* sharedPostgres();
[[nodiscard]] const std::string& postgresMissing();

/// Runs SQL as the test's own client of `url` and yields the first column of the first row as text
/// ("" when there is none). Throws with the server's words on an error.
std::string queryPostgres(const std::string& url, const std::string& sql);

}  // namespace velun::testing
