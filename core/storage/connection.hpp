#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/common/json.hpp"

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
  void executeScript(std::string_view sql);

  [[nodiscard]] sqlite3* handle() const { return db_; }

 private:
  sqlite3_stmt* prepare(std::string_view sql);
  void bind(sqlite3_stmt* stmt, const Json& params);
  [[noreturn]] void fail(int code) const;

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace velun
