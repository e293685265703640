#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

// The dictionary screen: what it lists, how an item and a measure read, and reading its forms back.

/// One line of an item's composition: "на 100 г: углеводы 12,5 г · белки 3 г · банка 330 г",
/// or "состав не указан" before the portion.
[[nodiscard]] std::string itemCompositionLine(const Json& type, const Json& item);

/// The chips of the screen: {chips: [{type_id, code, name, label}], measures: {label}, initial}
/// for the active types with a dictionary; the initial chip is the food type when there is one.
[[nodiscard]] Json dictionaryChips(const Repository& repo);

/// Items of a type (used ones first) whose name or an alias contains the query (normalised), each as a
/// row of the list {id, name, aliases, line, source}.
[[nodiscard]] Json dictionaryItems(const Repository& repo, std::string_view type_id, std::string_view query);

/// The item editor's form: an item of the program in use by id, or (empty id) a new item of the type
/// named after `name` with a basis of 100 "г". With the composition inputs and their labels.
[[nodiscard]] Json itemEditorForm(const Repository& repo, std::string_view type_id, std::string_view item_id,
                                  std::string_view name = "");

/// The form of the item with that id and its type: {type_id, form}. "в справочнике такого нет" otherwise.
[[nodiscard]] Json openDictionaryItem(const Repository& repo, std::string_view item_id);

/// Saves the editor's form {type_id, id?, name, aliases, basis_amount, basis_unit, portion_name,
/// portion_amount, data}: numbers read by the number rule (empty ones left out, an unreadable one refused
/// by its input's label with nothing saved), aliases split on commas, the portion in the basis unit. A new
/// item is the person's own. Yields the stored item.
Row saveItemFromEditor(Repository& repo, const Json& form);

/// Soft-deletes an item of the program in use.
void deleteDictionaryItem(Repository& repo, std::string_view item_id);

/// Sets the portion of an item of the program in use {portion_name, portion_amount}, in its basis unit;
/// no amount and no name clears it.
void setDictionaryItemPortion(Repository& repo, std::string_view item_id, const Json& portion);

/// The household measures as the screen lists them: each with `line` ("300 мл · note"), `tag`,
/// `confirmDelete` and the `form` that loads it back into the editor.
[[nodiscard]] Json measureRows(const Repository& repo);

/// Soft-deletes a measure of the program in use.
void deleteProgramMeasure(Repository& repo, std::string_view measure_id);

/// Saves the measure form {name, amount (text), unit, verified, note}; yields the measure's id.
std::string saveMeasureFromForm(Repository& repo, const Json& form);

}  // namespace velun
