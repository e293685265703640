#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"

namespace velun {

/// The longest text the diary keeps in one place, and how that place is named to the person.
struct TextLimit {
  std::string_view table;
  std::string_view column;
  std::string_view label;
  size_t maxChars;
  // SQL over the written row (NEW) that limits the check to some rows; empty: every row.
  std::string_view onlyWhere = {};
};

/// Every limit on stored text, in one table. Counted in characters, not bytes.
[[nodiscard]] const std::vector<TextLimit>& storedTextLimits();

/// Refuses in Russian ("«Название типа» длиннее 200 знаков — сократите.") a value longer than the
/// limit of table.column; objects and lists count as their JSON text. Columns without a limit pass.
void checkStoredText(std::string_view table, std::string_view column, const Json& value);

/// checkStoredText for every column of `row` that has a limit.
void checkStoredRow(std::string_view table, const Json& row);

/// Whether a database error's text is the refusal of one of the limits (raised by their triggers).
[[nodiscard]] bool isStoredTextRefusal(std::string_view text);

class Database;

/// Holds every local insert and update of a limited column to its limit inside the database itself, with
/// checkStoredText's refusal, whoever writes (received rows are taken as sent). Brings the file's triggers
/// in line with the table; cheap when they already are.
void installTextLimitTriggers(Database& db);

}  // namespace velun
