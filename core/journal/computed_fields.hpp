#pragma once

#include "core/storage/repository.hpp"

namespace velun {

/// The record {type_id, data, assumed, …} with the computed fields of its type filled from their formulas:
/// a computed value overrides a given one, disappears when an input is missing, and is assumed when an input is.
[[nodiscard]] Json computeFields(const Repository& repo, Json record);

/// The same against fields already at hand (each with `code` and `formula`, in evaluation order).
[[nodiscard]] Json applyFormulas(const Json& fields, Json record);

}  // namespace velun
