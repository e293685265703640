/*
 * Creates, starts, shares and stops throwaway PostgreSQL servers, and runs SQL on them through
 * libpq. A server is either owned by one test program and stopped with its object, or started into
 * a folder by startShared() and found there later by attach(), which reads the socket folder and
 * the password file from a small text file. In both cases PGPASSFILE is set in this process, so
 * connections need no password in their URL. Failures become a stored reason that sharedPostgres()
 * callers can read.
 */
#include "site/postgres_server.hpp"

#include <fcntl.h>
#include <libpq-fe.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace velun::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "velun";
// PostgreSQL will not run as root; CI runs the tests as root.
constexpr uid_t kUnprivileged = 65534;

// Versions are compared as numbers, since as text "9" would sort after "16". The error code makes
// a missing folder look empty, so that case ends in the exception below.
fs::path newestBin() {
  std::vector<fs::path> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
    if (fs::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path() / "bin");
  }
  if (found.empty()) throw std::runtime_error("PostgreSQL не установлен (нет /usr/lib/postgresql/*/bin/initdb; пакет postgresql)");
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    return std::stoi(a.parent_path().filename().string()) < std::stoi(b.parent_path().filename().string());
  });
  return found.back();
}

// Runs a program (as the unprivileged user when we are root) and yields its exit code; no shell.
int runAs(std::vector<std::string> args) {
  if (geteuid() == 0) args.insert(args.begin(), {"/usr/sbin/runuser", "-u", "nobody", "--"});
  // These pointers lead into the strings of args, so args must not change from here on; that is
  // why the runuser prefix goes in first.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Their chatter is not the test's output; pg_ctl's failures are read from the server log.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument has to be a full path.
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal yields -1, the same as one that could not be spawned; callers only
  // tell 0 from the rest.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// libpq ignores a password file that group or others can read, hence the owner-only mode. With
// for_server set under root, the file is handed to the unprivileged user, because the server's
// programs could not read it otherwise.
void writePrivate(const fs::path& file, const std::string& text, bool for_server) {
  std::ofstream(file) << text;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  if (for_server && geteuid() == 0 && chown(file.c_str(), kUnprivileged, kUnprivileged) != 0) {
    throw std::runtime_error("chown " + file.string());
  }
}

// Each byte gives two digits, so 0xa7 becomes "a7" and 16 bytes become 32 characters. Hex digits
// also need no escaping in a password file, a URL or a database name.
std::string randomHex(size_t bytes) {
  std::random_device seed;
  std::string text;
  constexpr char kDigits[] = "0123456789abcdef";
  for (size_t n = 0; n < bytes; ++n) {
    const unsigned value = seed() & 0xff;
    text += kDigits[value >> 4];
    text += kDigits[value & 0xf];
  }
  return text;
}

// The static is destroyed at program exit, and that is what stops a server this program started
// for itself.
std::unique_ptr<PostgresServer>& sharedSlot() {
  static std::unique_ptr<PostgresServer> server;
  return server;
}

std::string& missingReason() {
  static std::string reason;
  return reason;
}

// The shared server's folder holds, beside the server, either these two lines (its socket folder and
// its password file) or the reason it did not start.
constexpr const char* kServerFile = "server";
constexpr const char* kMissingFile = "missing";

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The folder member is declared before dir_, which is taken from it, and is destroyed only after
// the destructor body has stopped the server in it.
PostgresServer::PostgresServer(Options options)
    : ownDir_(std::in_place), dir_(ownDir_->path()), bin_(newestBin()), password_(randomHex(16)) {
  start(options.durable);
}

PostgresServer::PostgresServer(const fs::path& folder, bool durable)
    : dir_(folder), bin_(newestBin()), password_(randomHex(16)), stopAtEnd_(false) {
  start(durable);
}

// Takes over a running server without starting anything: the folder and password come from the
// files it left, and the destructor leaves it running for the other programs.
PostgresServer::PostgresServer(Attached, const fs::path& folder) : bin_(newestBin()), stopAtEnd_(false) {
  std::istringstream lines(readText(folder / kServerFile));
  std::string socket;
  std::string passfile;
  if (!std::getline(lines, socket) || !std::getline(lines, passfile)) {
    throw std::runtime_error("в " + (folder / kServerFile).string() + " нет папки сокета и файла пароля");
  }
  dir_ = socket;
  // The file's one line is "*:*:*:user:password".
  const std::string line = readText(passfile);
  // Adding 1 to npos wraps to 0, so the first search starts at the beginning. In
  // "*:*:*:velun:ab12" the colons are at 1, 3, 5 and 11, and the password starts at 12.
  size_t colon = std::string::npos;
  for (int field = 0; field < 4; ++field) {
    colon = line.find(':', colon + 1);
    if (colon == std::string::npos) throw std::runtime_error("в " + passfile + " нет пароля");
  }
  password_ = line.substr(colon + 1);
  while (!password_.empty() && password_.back() == '\n') password_.pop_back();
  setenv("PGPASSFILE", passfile.c_str(), 1);
}

// The order matters: the folder must belong to the unprivileged user before initdb can create data
// in it, and initdb must have set the password before the server starts. PGPASSFILE is set last,
// so a failed start leaves the environment as it was.
void PostgresServer::start(bool durable) {
  const fs::path data = dir_ / "data";
  if (geteuid() == 0 && chown(dir_.c_str(), kUnprivileged, kUnprivileged) != 0) {
    throw std::runtime_error("chown " + dir_.string());
  }
  writePrivate(dir_ / "password", password_ + "\n", true);
  if (runAs({(bin_ / "initdb").string(), "-D", data.string(), "-U", kUser, "--auth=scram-sha-256",
             "--pwfile=" + (dir_ / "password").string(), "-E", "UTF8", "--no-sync", "--no-instructions"}) != 0) {
    throw std::runtime_error("initdb не создал базу в " + data.string());
  }
  fs::remove(dir_ / "password");

  // A shared server serves every test program of a parallel run, each with its relay processes.
  std::string settings = "-k " + dir_.string() + " -c listen_addresses= -c max_connections=800";
  // Without these a commit waits for the disk. Turning them off risks the data only if the machine
  // itself goes down, not when a client process is killed.
  if (!durable) settings += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
  // The -w makes pg_ctl wait until the server is ready, so a caller can connect as soon as start()
  // returns. The settings travel as one string that is split at spaces, so the folder's path must
  // have none.
  if (runAs({(bin_ / "pg_ctl").string(), "-D", data.string(), "-l", (dir_ / "log").string(), "-o", settings,
             "-w", "-s", "start"}) != 0) {
    throw std::runtime_error("PostgreSQL не запустился:\n" + log());
  }

  // This file is for the client side, so it stays with the user running the tests and is not
  // handed to the server's user.
  const fs::path passfile = dir_ / "pgpass";
  writePrivate(passfile, std::string("*:*:*:") + kUser + ":" + password_ + "\n", false);
  setenv("PGPASSFILE", passfile.c_str(), 1);
}

// The immediate mode does not wait for clients to leave and skips the final checkpoint, which is
// fine for data about to be thrown away.
PostgresServer::~PostgresServer() {
  if (stopAtEnd_) runAs({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-m", "immediate", "-s", "stop"});
}

// Clearing the folder first keeps a stale "server" or "missing" file from misleading attach(). The
// local object ends with its block, but the server goes on running because this constructor turns
// off stopping at the end.
void PostgresServer::startShared(const fs::path& folder) {
  stopShared(folder);
  fs::create_directories(folder);
  try {
    const PostgresServer server(folder, false);
    std::ofstream(folder / kServerFile) << server.dir_.string() << "\n" << (server.dir_ / "pgpass").string() << "\n";
  } catch (const std::exception& error) {
    std::ofstream(folder / kMissingFile) << error.what();
  }
}

void PostgresServer::stopShared(const fs::path& folder) {
  // The server keeps this file while it runs, and pg_ctl finds the process through it, so the stop
  // has to come before the folder is removed.
  if (fs::exists(folder / "data" / "postmaster.pid")) {
    try {
      runAs({(newestBin() / "pg_ctl").string(), "-D", (folder / "data").string(), "-m", "immediate", "-s", "stop"});
    } catch (const std::exception&) {
      // No PostgreSQL any more, so nothing of it runs either.
    }
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

std::unique_ptr<PostgresServer> PostgresServer::attach(const fs::path& folder, std::string& why) {
  if (fs::exists(folder / kMissingFile)) {
    why = readText(folder / kMissingFile);
    return nullptr;
  }
  if (!fs::exists(folder / kServerFile)) {
    why = "общий PostgreSQL в " + folder.string() + " не запущен (его запускает ctest; без ctest уберите " +
          kSharedPostgresVariable + " из окружения)";
    return nullptr;
  }
  try {
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<PostgresServer>(new PostgresServer(Attached{}, folder));
  } catch (const std::exception& error) {
    why = error.what();
    return nullptr;
  }
}

// Gives names such as "relay_4711_1_9f3ac07e". Lower-case letters, digits and underscores need no
// quoting in SQL. The statement runs over the "postgres" database, since a connection has to name
// one that already exists.
std::string PostgresServer::createDatabase() {
  // Unique across the test programs sharing the server, even should a process id come round again.
  const std::string name = "relay_" + std::to_string(getpid()) + "_" + std::to_string(++databases_) + "_" + randomHex(4);
  queryPostgres(urlOf("postgres"), "CREATE DATABASE " + name);
  return urlOf(name);
}

// The empty host part after the slashes leaves the host parameter to name the socket folder.
std::string PostgresServer::urlOf(const std::string& name) const {
  return "postgresql:///" + name + "?host=" + dir_.string() + "&user=" + kUser;
}

std::string PostgresServer::nameIn(const std::string& url) {
  const size_t start = std::string("postgresql:///").size();
  return url.substr(start, url.find('?') - start);
}

std::string PostgresServer::log() const { return readText(dir_ / "log"); }

PostgresServer* sharedPostgres() {
  // The initialiser runs once even if several threads call, so a failed start is not tried again.
  // An empty variable counts as unset, and a shared server that cannot be attached is not replaced
  // by one of our own.
  static const bool tried = [] {
    if (const char* shared = std::getenv(kSharedPostgresVariable); shared && *shared) {
      sharedSlot() = PostgresServer::attach(shared, missingReason());
      return true;
    }
    try {
      sharedSlot() = std::make_unique<PostgresServer>(PostgresServer::Options{});
    } catch (const std::exception& error) {
      missingReason() = error.what();
    }
    return true;
  }();
  (void)tried;
  return sharedSlot().get();
}

const std::string& postgresMissing() { return missingReason(); }

std::string queryPostgres(const std::string& url, const std::string& sql) {
  PGconn* conn = PQconnectdb(url.c_str());
  // libpq hands out a connection object even when connecting failed, and it still has to be
  // finished, so it is owned before the status check. A NULL value comes back as "", just like no
  // rows.
  std::unique_ptr<PGconn, void (*)(PGconn*)> owned(conn, PQfinish);
  if (PQstatus(conn) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn));
  std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(conn, sql.c_str()), PQclear);
  const auto status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(conn));
  if (PQntuples(result.get()) == 0 || PQnfields(result.get()) == 0) return "";
  return PQgetvalue(result.get(), 0, 0);
}

}  // namespace velun::testing
