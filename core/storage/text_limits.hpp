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
};

/// Every limit on stored text, in one table. Counted in characters, not bytes.
[[nodiscard]] const std::vector<TextLimit>& storedTextLimits();

/// Refuses in Russian ("«Название типа» длиннее 200 знаков — сократите.") a value longer than the
/// limit of table.column; objects and lists count as their JSON text. Columns without a limit pass.
void checkStoredText(std::string_view table, std::string_view column, const Json& value);

/// checkStoredText for every column of `row` that has a limit.
void checkStoredRow(std::string_view table, const Json& row);

}  // namespace velun
