#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// A catalogue name a record points to: found, made now from `item_new`, or neither.
struct NamedItem {
  std::optional<Row> item;
  bool created = false;
};

/// Finds the name among the type's names and aliases. When it is missing, creates it from `item_new`
/// {data, basis_amount, basis_unit, portion_name, portion_amount} as the assistant's estimate — unless the
/// type counts composition from its names and `item_new` brings none, so nothing would be counted.
NamedItem findOrCreateItem(Repository& repo, const Json& type, std::string_view name, const Json& item_new);

/// The note about a name just created when the catalogue already holds similar ones; '' when it holds none.
[[nodiscard]] std::string similarNamesNote(const Repository& repo, const Json& type, const Row& item);

/// "«name» (ещё: aliases) — записей n, последняя DD.MM": a name as catalogue lists show it to the model.
[[nodiscard]] std::string catalogueLine(const Row& item);

/// The catalogue fields a record gets from its name's composition for the amount, the note the model
/// reads about how the amount was counted, and whether that amount is a guess.
struct CatalogueFill {
  Json values = Json::object();
  std::string note;
  bool assumedAmount = false;
};

/// Counts the type's catalogue fields for an amount of the name; empty when the name has no composition
/// or the type takes none.
[[nodiscard]] CatalogueFill catalogueFill(const Repository& repo, const Json& type, const Json& item,
                                          std::optional<double> amount, std::string_view unit);

}  // namespace velun
