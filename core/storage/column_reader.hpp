#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/common/json.hpp"

struct sqlite3_stmt;

namespace velun {

class JsonText;

/// Typed reads of the current row of a running query, by column position: for the long reads where
/// building a JSON object per row would cost more than the query itself. Texts are valid until the
/// next row.
class ColumnReader {
 public:
  explicit ColumnReader(sqlite3_stmt* stmt) : stmt_(stmt) {}

  [[nodiscard]] bool isNull(int col) const;
  /// The column as text; "" for null.
  [[nodiscard]] std::string_view text(int col) const;
  /// The column when it holds an integer or a real; none for null, text or blob.
  [[nodiscard]] std::optional<double> number(int col) const;
  /// The column as an integer; 0 for null.
  [[nodiscard]] int64_t integer(int col) const;
  /// The column as a real; 0 for null.
  [[nodiscard]] double real(int col) const;
  /// The column as JSON: integer, real, text (blobs as text) or null.
  [[nodiscard]] Json value(int col) const;
  /// The column written as value() reads it, without making the value.
  void write(int col, JsonText& out) const;
  /// Every column as an object keyed by its name (or alias).
  [[nodiscard]] Json row() const;

 private:
  sqlite3_stmt* stmt_;
};

}  // namespace velun
