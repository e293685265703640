#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// A type code as stored: trimmed, lower case, spaces and hyphens as "_".
[[nodiscard]] std::string normalizeTypeCode(std::string_view code);

/// Why a typed type code cannot be stored, "код — латиницей: …" for anything outside a–z, 0–9 and "_"
/// once normalised; none when it can (an empty code is the caller's to refuse).
[[nodiscard]] std::optional<std::string> typeCodeProblem(std::string_view code);

struct AddTypeOptions {
  std::string status = "active";
  std::string created_by = "ai";
};

/// Adds a type {code, name, has_items, grp, fields} at the end of the program's list; yields its id.
std::string addType(Repository& repo, const Json& definition, const AddTypeOptions& options = {});

/// Writes the editable settings present in `changes` (name, in_filter, in_all, chart, band_low, band_high,
/// hint, combine, status, grp, threshold_rel, threshold_abs); other keys are ignored. An empty number
/// clears its setting; an unreadable one is refused by its label and nothing of the change is written.
void updateType(Repository& repo, std::string_view type_id, const Json& changes);

/// Sets whether a field shows in the journal line and/or its short label {in_journal, short}.
/// The first configuration of a type settles the others: the main field shown, the rest not.
void setFieldJournal(Repository& repo, std::string_view field_id, const Json& changes);

/// Stores a field's formula {mul, by, k}; anything that is not such an object (null) clears it.
void setFieldFormula(Repository& repo, std::string_view field_id, const Json& formula);

/// Whether a field of a loaded type shows in the journal line.
[[nodiscard]] bool fieldShownInJournal(const Json& type, const Json& field);

}  // namespace velun
