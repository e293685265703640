/*
 * Converts columns of a statement's current row into plain values, JSON values or JSON text. The
 * reader borrows the statement and never steps or resets it, so whoever runs the query must have
 * stepped to a row before a read. Columns count from 0.
 */
#include "core/storage/column_reader.hpp"

#include <sqlite3.h>

#include "core/common/json_text.hpp"

namespace velun {

bool ColumnReader::isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::string_view ColumnReader::text(int col) const {
  // The text is fetched before its length: fetching may convert the value, and the byte count must
  // describe the converted form.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return data ? std::string_view(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string_view();
}

std::optional<double> ColumnReader::number(int col) const {
  // The stored type is checked first because SQLite would otherwise turn a text such as "12" into
  // a number.
  const int type = sqlite3_column_type(stmt_, col);
  if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, col));
  if (type == SQLITE_FLOAT) return sqlite3_column_double(stmt_, col);
  return std::nullopt;
}

int64_t ColumnReader::integer(int col) const { return sqlite3_column_int64(stmt_, col); }

double ColumnReader::real(int col) const { return sqlite3_column_double(stmt_, col); }

Json ColumnReader::value(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(stmt_, col));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, col);
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
      // An empty blob comes back as a null pointer with length 0, hence the fallback.
      return std::string(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
    }
    default:
      return nullptr;
  }
}

// Must keep the same type cases as value(), or the two outputs would differ.
void ColumnReader::write(int col, JsonText& out) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
      out.integer(sqlite3_column_int64(stmt_, col));
      break;
    case SQLITE_FLOAT:
      out.number(sqlite3_column_double(stmt_, col));
      break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
      out.string(std::string_view(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, col))));
      break;
    }
    default:
      out.null();
  }
}

Json ColumnReader::row() const {
  Json row = Json::object();
  auto& fields = row.get_ref<Json::object_t&>();
  const int columns = sqlite3_column_count(stmt_);
  // A repeated name keeps the later column, as in the row objects of a select.
  for (int col = 0; col < columns; ++col) fields[sqlite3_column_name(stmt_, col)] = value(col);
  return row;
}

}  // namespace velun
