/*
 * Runs one SQL statement given as text against the profile's database and returns its columns and
 * rows as JSON. The steps depend on their order: the text is prepared, then checked to be a single
 * read-only statement, then its named parameters are bound, and only then is it stepped. Failures
 * leave by exception, UserError for a refused query and DatabaseError for what SQLite reports.
 */
#include "core/assistant/report_query.hpp"

#include <sqlite3.h>

#include <memory>

#include "core/common/errors.hpp"
#include "core/common/text.hpp"
#include "core/storage/column_reader.hpp"
#include "core/storage/database.hpp"

namespace velun {
namespace {

struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// Call it right after the failing call: the next SQLite call on the same connection may replace
// the message.
[[noreturn]] void fail(sqlite3* db) { throw DatabaseError(sqlite3_errmsg(db)); }

// Integers are tested before numbers in general, since an integer is also a number and would be
// bound as a double. Arrays and objects are bound as their JSON text. Null binds nothing, which
// SQLite reads as NULL.
void bindValue(sqlite3* db, sqlite3_stmt* stmt, int pos, const Json& value) {
  int code = SQLITE_OK;
  if (value.is_boolean()) code = sqlite3_bind_int(stmt, pos, value.get<bool>() ? 1 : 0);
  else if (value.is_number_integer()) code = sqlite3_bind_int64(stmt, pos, value.get<int64_t>());
  else if (value.is_number()) code = sqlite3_bind_double(stmt, pos, value.get<double>());
  else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    code = sqlite3_bind_text64(stmt, pos, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else if (!value.is_null()) {
    const std::string text = value.dump();
    // SQLITE_TRANSIENT makes SQLite take its own copy; `text` dies at the end of this branch,
    // before the statement runs.
    code = sqlite3_bind_text64(stmt, pos, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (code != SQLITE_OK) fail(db);
}

}  // namespace

ReportQueryRows runReportQuery(const Repository& repo, std::string_view sql, const Json& values, size_t limit) {
  std::string text = trim(sql);
  if (text.ends_with(';')) text = trim(std::string_view(text).substr(0, text.size() - 1));
  ReportQueryRows result;
  repo.db().withReadOnlyHandle([&](sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // Not through the statement cache: a person's or an agent's query is run once and must not stay.
    if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &raw, &tail) != SQLITE_OK) fail(db);
    // Owned inside the callback, so the statement is finalized before the handle is given back,
    // also when a check below throws.
    std::unique_ptr<sqlite3_stmt, Finalize> stmt(raw);
    // SQLite reports success with no statement when the text holds nothing to run, such as a lone
    // comment.
    if (!stmt) throw UserError("query: пустой запрос");
    // `tail` points into `text` after the first statement: "select 1; select 2" leaves " select 2"
    // and is refused.
    if (!trim(std::string_view(tail)).empty()) throw UserError("query: один оператор, без «;» внутри");
    if (!sqlite3_stmt_readonly(stmt.get())) throw UserError("query: только чтение");
    const int params = sqlite3_bind_parameter_count(stmt.get());
    for (int pos = 1; pos <= params; ++pos) {
      const char* name = sqlite3_bind_parameter_name(stmt.get(), pos);
      // "?" and "?3" have no name to look up; like an unknown name they stay NULL.
      if (!name || name[0] == '?') continue;
      // Skips the prefix character, so `:from` looks up "from".
      const std::string key(name + 1);
      if (values.is_object() && values.contains(key)) bindValue(db, stmt.get(), pos, values[key]);
    }
    const int columns = sqlite3_column_count(stmt.get());
    for (int col = 0; col < columns; ++col) result.columns.emplace_back(sqlite3_column_name(stmt.get(), col));
    const ColumnReader reader(stmt.get());
    int code = SQLITE_OK;
    // The limit is tested before stepping, so with 100 rows reached no 101st step is made.
    while (result.rows.size() < limit && (code = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      Json row = Json::object();
      for (int col = 0; col < columns; ++col) row[result.columns[static_cast<size_t>(col)]] = reader.value(col);
      result.rows.push_back(std::move(row));
    }
    // After a stop at the limit the last code is SQLITE_ROW, which is no error; with fewer rows
    // anything but SQLITE_DONE is.
    if (result.rows.size() < limit && code != SQLITE_DONE) fail(db);
  });
  return result;
}

}  // namespace velun
