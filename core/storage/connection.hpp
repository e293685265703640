#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/text_map.hpp"
#include "core/storage/column_reader.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace velun {

/// One SQLite connection with a cache of prepared statements. Used by one thread at a time.
class Connection {
 public:
  Connection(const std::filesystem::path& file, bool read_only);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int execute(std::string_view sql, const Json& params);
  std::vector<Json> select(std::string_view sql, const Json& params, size_t limit = SIZE_MAX);
  void eachRow(std::string_view sql, const Json& params, const std::function<void(const ColumnReader&)>& use);
  void executeScript(std::string_view sql);

  [[nodiscard]] sqlite3* handle() const { return db_; }

 private:
  // Result columns sorted by name, so a row's object is filled by appending.
  using ColumnOrder = std::vector<std::pair<std::string, int>>;

  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    ColumnOrder order;  // filled by the first select, checked against the statement on every use
  };

  Prepared& prepare(std::string_view sql);
  static const ColumnOrder& columnOrder(Prepared& prepared);
  void bind(sqlite3_stmt* stmt, const Json& params);
  [[noreturn]] void fail(int code) const;

  sqlite3* db_ = nullptr;
  TextMap<Prepared> statements_;  // looked up by the SQL text without copying it
};

}  // namespace velun
