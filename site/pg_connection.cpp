/*
 * Wraps libpq for the site's PostgreSQL storage: a pool lends connections, a connection prepares
 * and runs statements, and results are decoded from the binary wire format. A lease taken from the
 * pool gives its connection back when destroyed, and the pool then keeps or discards it. Failures
 * surface as std::runtime_error carrying libpq's message. The pool's mutex guards its idle list
 * and open count, while a leased connection is used without a lock by its holder.
 */
#include "site/pg_connection.hpp"

#include <arpa/inet.h>

#include <cstring>
#include <stdexcept>

namespace velun::site {
namespace {

// libpq's own words, without the trailing line feed. They name the host and the user, never the password.
std::string lastError(PGconn* conn) {
  // PQconnectdb yields null when it cannot allocate the connection object, so there is no message
  // to ask for.
  std::string text = conn ? PQerrorMessage(conn) : "нет памяти для соединения";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The binary format is big-endian: 25 goes out as the bytes 00 00 00 19.
void appendInt32(std::string& out, uint32_t value) {
  const uint32_t network = htonl(value);
  out.append(reinterpret_cast<const char*>(&network), sizeof network);
}

}  // namespace

int64_t PgResult::integer(int row, int column) const {
  const char* value = PQgetvalue(result_.get(), row, column);
  const int length = PQgetlength(result_.get(), row, column);
  uint64_t number = 0;
  // Big-endian bytes, highest first. An int2 of FF FE gives 0xFFFE; its top bit is set, so the
  // bits from 16 up are filled and the result is -2. Eight bytes need no filling, and a shift by
  // 64 would be undefined. SQL NULL has length 0 and reads as 0, so isNull must tell them apart.
  for (int index = 0; index < length; ++index) number = (number << 8) | static_cast<unsigned char>(value[index]);
  // Sign-extend the shorter integer types.
  if (length > 0 && length < 8 && (static_cast<unsigned char>(value[0]) & 0x80)) number |= ~uint64_t{0} << (8 * length);
  return static_cast<int64_t>(number);
}

// The view points into the result's memory and must not outlive this PgResult.
std::string_view PgResult::bytes(int row, int column) const {
  return {PQgetvalue(result_.get(), row, column), static_cast<size_t>(PQgetlength(result_.get(), row, column))};
}

std::string binaryArray(uint32_t elementOid, size_t count, const std::function<std::string_view(size_t)>& element) {
  // Five header integers of 4 bytes make 20, then each element adds a 4-byte length and its bytes:
  // "ab" and "c" give 20 + 6 + 5 = 31. `element` is called twice per index, so it should answer
  // the same both times.
  size_t total = 20;
  for (size_t index = 0; index < count; ++index) total += 4 + element(index).size();
  std::string out;
  out.reserve(total);
  appendInt32(out, 1);  // dimensions
  appendInt32(out, 0);  // no nulls
  appendInt32(out, elementOid);
  appendInt32(out, static_cast<uint32_t>(count));
  appendInt32(out, 1);  // lower bound
  for (size_t index = 0; index < count; ++index) {
    const std::string_view value = element(index);
    appendInt32(out, static_cast<uint32_t>(value.size()));
    out.append(value);
  }
  return out;
}

PgConnection::PgConnection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
  if (broken()) {
    // The text is copied before PQfinish frees it, and PQfinish is called by hand because a
    // throwing constructor never reaches the destructor.
    const std::string why = lastError(conn_);
    PQfinish(conn_);
    throw std::runtime_error("нет соединения с PostgreSQL: " + why);
  }
  // Our notices (an IF NOT EXISTS that found the table) are no news for the operator.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() { PQfinish(conn_); }

PgResult PgConnection::run(const std::string& name, const char* sql, const std::vector<PgParam>& params) {
  // `sql` is read only on the first use of a name on this connection, so one name must always
  // stand for one statement. The name is recorded after success, so a failed prepare is tried
  // again.
  if (!prepared_.contains(name)) {
    const PgResult prepared(PQprepare(conn_, name.c_str(), sql, static_cast<int>(params.size()), nullptr));
    if (prepared.status() != PGRES_COMMAND_OK) throw std::runtime_error("PostgreSQL: " + name + ": " + lastError(conn_));
    prepared_.insert(name);
  }
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  values.reserve(params.size());
  // Text parameters must end in a zero byte; they are short, so copies are cheap.
  std::vector<std::string> texts;
  // The reserve keeps c_str() pointers valid: growth would move the strings, and short ones hold
  // their characters inside themselves.
  texts.reserve(params.size());
  for (const auto& param : params) {
    if (param.null) {
      values.push_back(nullptr);
    } else if (param.binary) {
      values.push_back(param.value.data());
    } else {
      values.push_back(texts.emplace_back(param.value).c_str());
    }
    // libpq ignores the length for null and text parameters.
    lengths.push_back(static_cast<int>(param.value.size()));
    formats.push_back(param.binary ? 1 : 0);
  }
  // The final 1 asks for binary results, which PgResult::integer relies on.
  PgResult result(PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()), values.data(), lengths.data(),
                                 formats.data(), 1));
  if (result.status() != PGRES_TUPLES_OK && result.status() != PGRES_COMMAND_OK) {
    throw std::runtime_error("PostgreSQL: " + name + ": " + lastError(conn_));
  }
  return result;
}

void PgConnection::script(const char* sql) {
  const PgResult result(PQexec(conn_, sql));
  if (result.status() != PGRES_COMMAND_OK && result.status() != PGRES_TUPLES_OK) {
    throw std::runtime_error("PostgreSQL: " + lastError(conn_));
  }
}

PgPool::PgPool(std::string url, size_t size) : url_(std::move(url)), size_(size) {}

PgPool::Lease PgPool::take() {
  std::unique_lock lock(mutex_);
  // `open_` counts leased, idle and still connecting connections, and stays at or below `size_`.
  freed_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
  if (!idle_.empty()) {
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(connection));
  }
  // The place is claimed before unlocking, so other threads cannot exceed the limit while this one
  // connects, and the slow connect does not hold up the pool.
  ++open_;
  lock.unlock();
  try {
    return Lease(*this, std::make_unique<PgConnection>(url_));
  } catch (...) {
    // A failed connect returns its place and wakes a waiter, which may then try itself.
    lock.lock();
    --open_;
    freed_.notify_one();
    throw;
  }
}

void PgPool::giveBack(std::unique_ptr<PgConnection> connection) {
  std::lock_guard lock(mutex_);
  // A connection the database dropped, or one left inside a failed transaction, is not reused.
  if (connection && !connection->broken() && connection->idle()) {
    // `open_` stays as it is, since an idle connection still fills a place; a discarded one frees
    // its place for a new connection.
    idle_.push_back(std::move(connection));
  } else {
    --open_;
  }
  freed_.notify_one();
}

}  // namespace velun::site
