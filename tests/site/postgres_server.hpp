#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace velun::testing {

/// A PostgreSQL server made by initdb in a folder of its own, serving only on a Unix socket there, run
/// by an unprivileged user when the tests run as root (PostgreSQL refuses root). It asks for a
/// password; the password sits only in the file PGPASSFILE names, which this program's environment
/// (and so every relay it starts) carries.
class PostgresServer {
 public:
  struct Options {
    /// Off for the tests (only relay processes are killed, never the machine), on for the benchmark.
    bool durable = false;
  };
  /// A server in a temporary folder, stopped with this object. Throws std::runtime_error saying why
  /// the server did not start.
  explicit PostgresServer(Options options);
  ~PostgresServer();

  /// Starts a server into `folder` (emptied first) that outlives this program, for a whole test run to
  /// share; when it cannot start, leaves the reason in the folder instead, and so never throws.
  static void startShared(const std::filesystem::path& folder);
  /// Stops the server startShared left in `folder`, if any, and removes the folder.
  static void stopShared(const std::filesystem::path& folder);
  /// The server startShared left in `folder`, still running after this object; nothing when it did
  /// not start, and then `why` says why.
  static std::unique_ptr<PostgresServer> attach(const std::filesystem::path& folder, std::string& why);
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
  [[nodiscard]] const std::filesystem::path& socketDir() const { return dir_; }
  /// The server's own log.
  [[nodiscard]] std::string log() const;

 private:
  PostgresServer(const std::filesystem::path& folder, bool durable);
  struct Attached {};
  PostgresServer(Attached, const std::filesystem::path& folder);
  void start(bool durable);

  std::optional<TempDir> ownDir_;
  std::filesystem::path dir_;
  std::filesystem::path bin_;
  std::string password_;
  bool stopAtEnd_ = true;
  int databases_ = 0;
};

/// Names the folder of a server shared by the whole test run (set by ctest's fixture); without it each
/// test program starts its own.
inline constexpr const char* kSharedPostgresVariable = "VELUN_TEST_POSTGRES";

/// The one server of this test program: the shared one when the environment names it, else one started
/// on first use and stopped at exit; nothing when PostgreSQL is not installed or did not start, and
/// then `postgresMissing()` says why.
PostgresServer* sharedPostgres();
[[nodiscard]] const std::string& postgresMissing();

/// Runs SQL as the test's own client of `url` and yields the first column of the first row as text
/// ("" when there is none). Throws with the server's words on an error.
std::string queryPostgres(const std::string& url, const std::string& sql);

}  // namespace velun::testing
