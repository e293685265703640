#pragma once

#include <libpq-fe.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velun::site {

/// A statement's answer, rows in binary form.
class PgResult {
 public:
  explicit PgResult(PGresult* result) : result_(result, PQclear) {}

  [[nodiscard]] ExecStatusType status() const { return PQresultStatus(result_.get()); }
  [[nodiscard]] int rows() const { return PQntuples(result_.get()); }
  [[nodiscard]] bool isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  /// An int2, int4 or int8 column.
  [[nodiscard]] int64_t integer(int row, int column) const;
  /// A text or bytea column, bytes as stored.
  [[nodiscard]] std::string_view bytes(int row, int column) const;

 private:
  std::unique_ptr<PGresult, void (*)(PGresult*)> result_;
};

/// One parameter: bytes as they are (binary: bytea and text alike) or as text (numbers).
struct PgParam {
  std::string_view value;
  bool binary = false;
  bool null = false;

  static PgParam text(std::string_view value) { return {value, false}; }
  static PgParam raw(std::string_view value) { return {value, true}; }
};

/// Element types of the arrays below.
inline constexpr uint32_t kPgByteaOid = 17;
inline constexpr uint32_t kPgTextOid = 25;

/// A one-dimensional array in the binary form, for passing many values to one statement: `count`
/// elements of type `elementOid`, the bytes of each from `element`.
[[nodiscard]] std::string binaryArray(uint32_t elementOid, size_t count,
                                      const std::function<std::string_view(size_t)>& element);

/// One libpq connection. The connection text is kept nowhere: libpq holds it, and a password comes
/// only from the password file or the service file, never from us.
class PgConnection {
 public:
  explicit PgConnection(const std::string& url);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  /// Runs a statement prepared once per connection under `name`; throws on any error.
  PgResult run(const std::string& name, const char* sql, const std::vector<PgParam>& params);
  /// Runs SQL text with no parameters (BEGIN, a migration step); throws on any error.
  void script(const char* sql);

  [[nodiscard]] bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }
  /// Outside any transaction.
  [[nodiscard]] bool idle() const { return PQtransactionStatus(conn_) == PQTRANS_IDLE; }

 private:
  PGconn* conn_ = nullptr;
  std::set<std::string> prepared_;
};

/// Connections shared by the server's threads; a broken one is dropped and a new one made on demand.
class PgPool {
 public:
  PgPool(std::string url, size_t size);

  class Lease {
   public:
    Lease(PgPool& pool, std::unique_ptr<PgConnection> connection) : pool_(pool), connection_(std::move(connection)) {}
    ~Lease() { pool_.giveBack(std::move(connection_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PgConnection* operator->() { return connection_.get(); }
    PgConnection& operator*() { return *connection_; }

   private:
    PgPool& pool_;
    std::unique_ptr<PgConnection> connection_;
  };

  /// A connection of its own for the caller, waiting while all are in use.
  [[nodiscard]] Lease take();

 private:
  void giveBack(std::unique_ptr<PgConnection> connection);

  std::string url_;
  size_t size_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  size_t open_ = 0;
};

/// Runs `work` in one transaction on `connection`: committed when it returns, rolled back when it throws.
template <typename Work>
decltype(auto) inPgTransaction(PgConnection& connection, Work&& work) {
  connection.script("BEGIN");
  try {
    decltype(auto) result = work();
    connection.script("COMMIT");
    return result;
  } catch (...) {
    if (!connection.broken()) {
      try {
        connection.script("ROLLBACK");
      } catch (...) {
      }
    }
    throw;
  }
}

}  // namespace velun::site
