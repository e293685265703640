#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

// What the types editor shows and what it sends back, read and worded here so the page holds no rule.

/// The chart kinds offered for a type, each {kind, label}; "авто" names the kind it would pick.
[[nodiscard]] Json chartKindChoices(const Json& type);

/// Every type of the program in use (all statuses) as the editor's cards: captions, fields with their
/// kind, formula and journal-line settings, pending proposals and the settings block.
[[nodiscard]] Json typesEditorView(const Repository& repo);

/// Adds a field the person described in the editor {code, name, kind, unit, options}; options of a
/// list come as text separated by commas. Checked like a proposal; raises the reason.
void addFieldFromEditor(Repository& repo, std::string_view type_id, const Json& form);

/// Stores the formula built in the editor {mul, by, k: {option: text}} for a field; null clears it.
/// Weights that are not numbers are left out; a multiplied field that is not a number of the type is refused.
void saveFieldFormula(Repository& repo, std::string_view field_id, const Json& form);

/// Adds a type the person named in the editor {code, name, has_items}; yields its id.
std::string addTypeFromEditor(Repository& repo, const Json& form);

}  // namespace velun
