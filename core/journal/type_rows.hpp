#pragma once

#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace velun {

// Readers for type, field and item rows: stored rows keep flags as 0/1 and JSON columns as text,
// definitions from files may carry them as booleans and parsed JSON. Both read the same here.

/// The text at a key, '' when absent or not text.
[[nodiscard]] std::string textOf(const Json& row, std::string_view key);
/// The group a type is listed under: its `grp`, else its name.
[[nodiscard]] std::string typeGroup(const Json& type);
/// The row's member, or null when the row is no object or lacks it.
[[nodiscard]] const Json& memberOf(const Json& row, std::string_view key);

/// A 0/1 or boolean flag; false when absent.
[[nodiscard]] bool flagOf(const Json& row, std::string_view key);

/// A JSON column, parsed when it is stored as text; null when absent or unreadable.
[[nodiscard]] Json parsedJsonOf(const Json& row, std::string_view key);

/// The fields list of a loaded type (empty when none).
[[nodiscard]] const Json& fieldsOf(const Json& type);

/// The type's field with that code, or null.
[[nodiscard]] const Json* findField(const Json& type, std::string_view code);

}  // namespace velun
