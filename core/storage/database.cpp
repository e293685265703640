#include "core/storage/database.hpp"

#include <malloc.h>

#include <mutex>

#include "core/storage/connection.hpp"

namespace velun {
namespace {

// Every ORDER BY that needs a temporary b-tree frees its pages when the statement ends. With the
// allocator's default, each free hands the top of the heap back to the system and the next query
// takes it again; on a virtual machine that round trip cost more than the queries themselves
// (measured: 290 µs for a one-row list, 17 µs without it). Keeping up to 32 MiB ends the churn.
void keepFreedMemory() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024); });
}

// The reader a thread's read snapshot pinned, per database: reads of that thread go to it.
struct PinnedReader {
  const Database* db;
  Connection* conn;
};
thread_local std::vector<PinnedReader> pinned_readers;

Connection* pinnedReader(const Database* db) {
  for (const auto& pin : pinned_readers) {
    if (pin.db == db) return pin.conn;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<Database> Database::open(const std::filesystem::path& file) {
  keepFreedMemory();
  return std::shared_ptr<Database>(new Database(file));
}

Database::Database(std::filesystem::path file)
    : file_(std::move(file)), writer_(std::make_unique<Connection>(file_, false)) {}

Database::~Database() = default;

Database::WriterScope::WriterScope(Database& db) : db_(db) {
  db_.writer_mutex_.lock();
  if (db_.writer_depth_++ == 0) db_.writer_owner_ = std::this_thread::get_id();
}

Database::WriterScope::~WriterScope() {
  if (--db_.writer_depth_ == 0) db_.writer_owner_ = std::thread::id();
  db_.writer_mutex_.unlock();
}

Database::TransactionScope::TransactionScope(Database& db) : db_(db), level_(db.transaction_depth_) {
  if (level_ == 0) db_.writer_->execute("BEGIN IMMEDIATE", Json::array());
  else db_.writer_->executeScript("SAVEPOINT velun_" + std::to_string(level_));
  ++db_.transaction_depth_;
}

void Database::TransactionScope::commit() {
  if (level_ == 0) db_.writer_->execute("COMMIT", Json::array());
  else db_.writer_->executeScript("RELEASE velun_" + std::to_string(level_));
  done_ = true;
  --db_.transaction_depth_;
}

Database::TransactionScope::~TransactionScope() {
  if (done_) return;
  --db_.transaction_depth_;
  try {
    if (level_ == 0) {
      db_.writer_->execute("ROLLBACK", Json::array());
    } else {
      const std::string name = "velun_" + std::to_string(level_);
      db_.writer_->executeScript("ROLLBACK TO " + name + "; RELEASE " + name);
    }
  } catch (...) {
    // The original error is the one worth reporting; SQLite rolls back itself when it cannot.
  }
}

Database::ReadSnapshotScope::ReadSnapshotScope(Database& db) : db_(db) {
  if (db_.holdsWriter() || pinnedReader(&db_)) return;
  reader_ = db_.acquireReader();
  reader_->execute("BEGIN", Json::array());
  pinned_readers.push_back({&db_, reader_.get()});
}

Database::ReadSnapshotScope::~ReadSnapshotScope() {
  if (!reader_) return;
  std::erase_if(pinned_readers, [&](const PinnedReader& pin) { return pin.db == &db_; });
  try {
    reader_->execute("COMMIT", Json::array());
  } catch (...) {
    // A read transaction has nothing to keep; a connection that cannot end it is dropped.
    return;
  }
  db_.releaseReader(std::move(reader_));
}

std::unique_ptr<Connection> Database::acquireReader() {
  {
    std::lock_guard lock(readers_mutex_);
    if (!idle_readers_.empty()) {
      auto reader = std::move(idle_readers_.back());
      idle_readers_.pop_back();
      return reader;
    }
  }
  return std::make_unique<Connection>(file_, true);
}

void Database::releaseReader(std::unique_ptr<Connection> reader) {
  std::lock_guard lock(readers_mutex_);
  idle_readers_.push_back(std::move(reader));
}

template <class Use>
decltype(auto) Database::withReadConnection(Use&& use) {
  if (holdsWriter()) return use(*writer_);
  return withReader(std::forward<Use>(use));
}

template <class Use>
decltype(auto) Database::withReader(Use&& use) {
  if (Connection* pinned = pinnedReader(this)) return use(*pinned);
  auto reader = acquireReader();
  struct Return {
    Database& db;
    std::unique_ptr<Connection>& conn;
    ~Return() { db.releaseReader(std::move(conn)); }
  } give_back{*this, reader};
  return use(*reader);
}

int Database::execute(std::string_view sql, const Json& params) {
  WriterScope scope(*this);
  return writer_->execute(sql, params);
}

Rows Database::select(std::string_view sql, const Json& params) {
  return withReadConnection([&](Connection& conn) { return conn.select(sql, params); });
}

void Database::eachRow(std::string_view sql, const Json& params,
                       const std::function<void(const ColumnReader&)>& use) {
  withReadConnection([&](Connection& conn) { conn.eachRow(sql, params, use); });
}

std::optional<Row> Database::selectOne(std::string_view sql, const Json& params) {
  auto rows = withReadConnection([&](Connection& conn) { return conn.select(sql, params, 1); });
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

Json Database::scalar(std::string_view sql, const Json& params) {
  auto row = selectOne(sql, params);
  if (!row || row->empty()) return nullptr;
  return row->begin().value();
}

void Database::withReadOnlyHandle(const std::function<void(sqlite3*)>& use) {
  withReader([&](Connection& conn) { use(conn.handle()); });
}

void Database::executeScript(std::string_view sql) {
  WriterScope scope(*this);
  writer_->executeScript(sql);
}

}  // namespace velun
