#pragma once

#include <string>

#include "core/common/json.hpp"

namespace velun {

// Texts of the types editor, built here so every screen words them the same.

/// A pending proposal as the person reads it: "добавить поле «Шаги» (целое, шт)", "скрыть поле …".
[[nodiscard]] std::string proposalDescription(const Json& proposal);

/// The kind of a field in the fields table: "число", "шкала 0–3", "выбор", …
[[nodiscard]] std::string fieldKindCaption(const Json& field);

/// The formula of a computed field: "= Минуты × вес «Интенсивность» (лёгкая 0,5 · …)"; '' without one.
[[nodiscard]] std::string formulaCaption(const Json& type, const Json& field);

/// A type card's summary: its first three field names and the relative threshold.
[[nodiscard]] std::string typeSummary(const Json& type);

}  // namespace velun
