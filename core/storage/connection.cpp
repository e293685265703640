#include "core/storage/connection.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "core/common/errors.hpp"
#include "core/storage/database.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

void pragma(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string text = error ? error : "неизвестная ошибка SQLite";
    sqlite3_free(error);
    throw DatabaseError(text);
  }
}

// Resets a cached statement however the use ends, so the next caller finds it clean.
struct StatementUse {
  sqlite3_stmt* stmt;
  ~StatementUse() {
    // An unfinished statement would keep its read transaction open, as after a select() that
    // stopped at its limit.
    sqlite3_reset(stmt);
    // Texts bound as SQLITE_STATIC point into the caller's params, so the pointers must not
    // outlive the call.
    sqlite3_clear_bindings(stmt);
  }
};

}  // namespace

Connection::Connection(const std::filesystem::path& file, bool read_only) {
  int flags = SQLITE_OPEN_NOMUTEX | (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  int code = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (code != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails; it holds the message and still
    // has to be closed, so the text is copied first.
    std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError(text);
  }
  // Without extended codes fail() would see plain SQLITE_CONSTRAINT and could not recognise a
  // trigger's refusal.
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 10000);
  try {
    if (!read_only) pragma(db_, "PRAGMA journal_mode=WAL");
    pragma(db_, "PRAGMA synchronous=NORMAL");
    // Random UUID keys touch pages all over the indexes; a larger cache keeps batches off the disk.
    pragma(db_, "PRAGMA cache_size=-32768");
    // Sorting a long period by instant must not spill to a temporary file on disk.
    pragma(db_, "PRAGMA temp_store=MEMORY");
  } catch (...) {
    // The destructor does not run when a constructor throws, so the handle is closed here.
    sqlite3_close(db_);
    throw;
  }
}

Connection::~Connection() {
  // Statements go first: sqlite3_close refuses with SQLITE_BUSY while any of them is left.
  for (auto& [sql, prepared] : statements_) sqlite3_finalize(prepared.stmt);
  sqlite3_close(db_);
}

void Connection::fail(int code) const {
  const char* text = sqlite3_errmsg(db_);
  // The limits' triggers refuse in the person's words.
  if (code == SQLITE_CONSTRAINT_TRIGGER && text && isStoredTextRefusal(text)) throw UserError(text);
  throw DatabaseError(text && *text ? text : sqlite3_errstr(code));
}

Connection::Prepared& Connection::prepare(std::string_view sql) {
  auto found = statements_.find(sql);
  if (found != statements_.end()) return found->second;
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int code = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (code != SQLITE_OK) fail(code);
  // SQLite reports success with no statement when the text holds only spaces or comments.
  if (stmt == nullptr) throw DatabaseError("пустой SQL-запрос");
  return statements_.emplace(std::string(sql), Prepared{stmt, {}}).first->second;
}

// Maps sorted names to column positions and reuses the stored order while it still fits. For
// `SELECT id, at` the order is (at, 1), (id, 0).
const Connection::ColumnOrder& Connection::columnOrder(Prepared& prepared) {
  sqlite3_stmt* stmt = prepared.stmt;
  const int columns = sqlite3_column_count(stmt);
  // SQLite prepares a statement again after a schema change, and `*` may then name other columns.
  bool same = prepared.order.size() == static_cast<size_t>(columns);
  for (size_t i = 0; same && i < prepared.order.size(); ++i) {
    same = prepared.order[i].first == sqlite3_column_name(stmt, prepared.order[i].second);
  }
  if (same) return prepared.order;
  // A repeated name keeps the later column, as assignment by name did.
  ColumnOrder order;
  order.reserve(static_cast<size_t>(columns));
  for (int col = 0; col < columns; ++col) order.emplace_back(sqlite3_column_name(stmt, col), col);
  // The sort must be stable: equal names stay in column order, so the later column is written last
  // in select().
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  prepared.order = std::move(order);
  return prepared.order;
}

void Connection::bind(sqlite3_stmt* stmt, const Json& given_params) {
  // A braced single value may arrive unwrapped (`{id}` copies a Json instead of making a list).
  const Json wrapped = given_params.is_array() ? Json() : Json::array({given_params});
  // An array is always the parameter list, so an array meant as one value needs its own wrapping:
  // [[1,2]] binds the single text "[1,2]".
  const Json& params = given_params.is_array() ? given_params : wrapped;
  const int expected = sqlite3_bind_parameter_count(stmt);
  const int given = static_cast<int>(params.size());
  // SQLite would silently read a missing parameter as NULL, so a wrong count is refused before
  // anything is bound.
  if (given != expected) {
    throw DatabaseError("ожидалось параметров: " + std::to_string(expected) + ", передано: " + std::to_string(given));
  }
  for (int idx = 0; idx < given; ++idx) {
    const Json& value = params[static_cast<size_t>(idx)];
    int code = SQLITE_OK;
    const int pos = idx + 1;
    switch (value.type()) {
      case Json::value_t::null:
      case Json::value_t::discarded:
        code = sqlite3_bind_null(stmt, pos);
        break;
      case Json::value_t::boolean:
        code = sqlite3_bind_int(stmt, pos, value.get<bool>() ? 1 : 0);
        break;
      case Json::value_t::number_integer:
        code = sqlite3_bind_int64(stmt, pos, value.get<int64_t>());
        break;
      case Json::value_t::number_unsigned:
        code = sqlite3_bind_int64(stmt, pos, static_cast<sqlite3_int64>(value.get<uint64_t>()));
        break;
      case Json::value_t::number_float:
        code = sqlite3_bind_double(stmt, pos, value.get<double>());
        break;
      case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        // A wrapped single value is a copy that dies with this call; SQLite must keep its own.
        code = sqlite3_bind_text64(stmt, pos, text.data(), text.size(),
                                   given_params.is_array() ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      default: {
        std::string text = value.dump();
        // The dumped text dies at the end of this case, so SQLite has to copy it.
        code = sqlite3_bind_text64(stmt, pos, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
    }
    if (code != SQLITE_OK) fail(code);
  }
}

int Connection::execute(std::string_view sql, const Json& params) {
  sqlite3_stmt* stmt = prepare(sql).stmt;
  StatementUse use{stmt};
  bind(stmt, params);
  int code = SQLITE_OK;
  while ((code = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (code != SQLITE_DONE) fail(code);
  // Counts rows of the latest INSERT, UPDATE or DELETE, without those changed by triggers;
  // statements such as BEGIN leave the previous number in place.
  return sqlite3_changes(db_);
}

std::vector<Json> Connection::select(std::string_view sql, const Json& params, size_t limit) {
  Prepared& prepared = prepare(sql);
  sqlite3_stmt* stmt = prepared.stmt;
  StatementUse use{stmt};
  bind(stmt, params);
  std::vector<Json> rows;
  const ColumnOrder* order = nullptr;
  const ColumnReader reader(stmt);
  int code = SQLITE_OK;
  // The limit is tested before stepping: with limit 1 the loop ends after one row and a second is
  // never computed.
  while (rows.size() < limit && (code = sqlite3_step(stmt)) == SQLITE_ROW) {
    // Read after the first step: a statement SQLite prepared again gets its new names there.
    if (!order) order = &columnOrder(prepared);
    Json row = Json::object();
    auto& fields = row.get_ref<Json::object_t&>();
    for (const auto& [name, col] : *order) {
      // Names arrive sorted, so the hint at the end makes each insertion cheap; a repeated name
      // yields the existing field, which the next line overwrites.
      auto next = fields.emplace_hint(fields.end(), name, Json());
      next->second = reader.value(col);
    }
    rows.push_back(std::move(row));
  }
  // Stopping at the limit leaves the code at SQLITE_ROW, which is no failure.
  if (rows.size() < limit && code != SQLITE_DONE) fail(code);
  return rows;
}

// The callback must not run the same SQL text on this connection: it would get this very cached
// statement and reset it mid-read. An exception from the callback ends the read, and the guard
// still resets the statement.
void Connection::eachRow(std::string_view sql, const Json& params,
                         const std::function<void(const ColumnReader&)>& use) {
  sqlite3_stmt* stmt = prepare(sql).stmt;
  StatementUse in_use{stmt};
  bind(stmt, params);
  const ColumnReader row(stmt);
  int code = SQLITE_OK;
  while ((code = sqlite3_step(stmt)) == SQLITE_ROW) use(row);
  if (code != SQLITE_DONE) fail(code);
}

void Connection::executeScript(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise. Statements before
  // a failing one keep their effect unless a surrounding transaction is rolled back.
  std::string text(sql);
  char* error = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "неизвестная ошибка SQLite";
    sqlite3_free(error);
    throw DatabaseError(message);
  }
}

}  // namespace velun
