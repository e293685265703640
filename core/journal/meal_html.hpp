#pragma once

#include <string>
#include <vector>

#include "core/common/json.hpp"

namespace velun {

// Small pieces shared by the meal table and the product page.

/// A number with one decimal and a decimal comma; "—" for anything that is not a number.
[[nodiscard]] std::string mealNumber(const Json& value);

/// As mealNumber, with "+" before a number that is positive once rounded.
[[nodiscard]] std::string signedMealNumber(const Json& value);

/// A minute mark relative to the meal: "+50′", "−20′".
[[nodiscard]] std::string minuteMark(double minutes);

/// The round meal-number badge.
void appendBadge(std::string& out, const Json& number);

/// `<td data-l="{label}"[ class="num"]>`: a cell that carries its column's name for the narrow layout.
void openCell(std::string& out, const std::string& label, bool numeric = false);

/// A card table's head: `<div class="scroll"><table class="cards"><thead>…</thead><tbody>`.
void openCardTable(std::string& out, const std::vector<std::string>& columns);
void closeCardTable(std::string& out);

}  // namespace velun
