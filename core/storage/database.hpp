#pragma once

#include <atomic>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/common/json.hpp"
#include "core/storage/column_reader.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace velun {

/// A failure reported by SQLite; its text passes through to the caller unchanged.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One row as a JSON object keyed by column name (or alias).
using Row = Json;
using Rows = std::vector<Row>;

class Connection;

/// The SQLite file shared by the whole process: one writer at a time, readers beside it.
///
/// Values reach SQL only through `?` placeholders. JSON booleans bind as 0/1, objects and arrays
/// as their JSON text. A thread that holds the writer (inside `transaction`) reads through the
/// writer connection, so it sees its own uncommitted rows.
class Database {
 public:
  /// Opens (creating when absent) the file in WAL mode with synchronous=NORMAL and a busy timeout.
  [[nodiscard]] static std::shared_ptr<Database> open(const std::filesystem::path& file);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  /// Runs one statement; yields the number of rows it changed.
  int execute(std::string_view sql, const Json& params = Json::array());

  /// Runs a query; yields its rows.
  [[nodiscard]] Rows select(std::string_view sql, const Json& params = Json::array());

  /// Runs a query and hands each row to `use` as it comes, without building row objects.
  void eachRow(std::string_view sql, const Json& params, const std::function<void(const ColumnReader&)>& use);

  /// The first row of a query, if any.
  [[nodiscard]] std::optional<Row> selectOne(std::string_view sql, const Json& params = Json::array());

  /// The first column of the first row, or null.
  [[nodiscard]] Json scalar(std::string_view sql, const Json& params = Json::array());

  /// Runs `use` on a connection opened read-only, never the writer (even inside a transaction): for SQL
  /// written outside the program, which must not be able to write whatever it says.
  void withReadOnlyHandle(const std::function<void(sqlite3*)>& use);

  /// Runs several statements separated by semicolons, without parameters (schema scripts).
  void executeScript(std::string_view sql);

  /// Runs `work` inside one transaction holding the writer; nested calls become savepoints.
  /// An exception rolls the (inner) transaction back and propagates.
  template <class Work>
  decltype(auto) transaction(Work&& work) {
    WriterScope scope(*this);
    TransactionScope tx(*this);
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      tx.commit();
    } else {
      decltype(auto) result = work();
      tx.commit();
      return result;
    }
  }

  /// Runs `work` with every read of this thread on one read transaction, so a group of queries sees
  /// one state of the file and pays for the read lock once. Reads only: a write inside goes to the
  /// writer as usual, but later reads of the group do not see it.
  template <class Work>
  decltype(auto) readSnapshot(Work&& work) {
    ReadSnapshotScope scope(*this);
    return work();
  }

  /// True when the calling thread holds the writer (inside a transaction).
  [[nodiscard]] bool holdsWriter() const { return writer_owner_.load() == std::this_thread::get_id(); }

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

  /// Exclusive use of the writer connection for the current thread (re-entrant).
  class WriterScope {
   public:
    explicit WriterScope(Database& db);
    ~WriterScope();
    WriterScope(const WriterScope&) = delete;
    WriterScope& operator=(const WriterScope&) = delete;

   private:
    Database& db_;
  };

 private:
  class ReadSnapshotScope {
   public:
    explicit ReadSnapshotScope(Database& db);
    ~ReadSnapshotScope();
    ReadSnapshotScope(const ReadSnapshotScope&) = delete;
    ReadSnapshotScope& operator=(const ReadSnapshotScope&) = delete;

   private:
    Database& db_;
    std::unique_ptr<Connection> reader_;  // null when nested or when the thread holds the writer
  };

  class TransactionScope {
   public:
    explicit TransactionScope(Database& db);
    ~TransactionScope();
    void commit();
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

   private:
    Database& db_;
    int level_;
    bool done_ = false;
  };

  explicit Database(std::filesystem::path file);
  std::unique_ptr<Connection> acquireReader();
  void releaseReader(std::unique_ptr<Connection> reader);
  template <class Use>
  decltype(auto) withReadConnection(Use&& use);
  template <class Use>
  decltype(auto) withReader(Use&& use);  // the thread's pinned reader, else one from the pool

  std::filesystem::path file_;
  std::unique_ptr<Connection> writer_;
  std::recursive_mutex writer_mutex_;
  std::atomic<std::thread::id> writer_owner_{};
  int writer_depth_ = 0;       // touched only by the owner
  int transaction_depth_ = 0;  // touched only by the owner
  std::mutex readers_mutex_;
  std::vector<std::unique_ptr<Connection>> idle_readers_;
};

}  // namespace velun
