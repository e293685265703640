#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// Options of a dictionary item; the portion is written only when any portion value is given.
struct ItemOptions {
  Json data = Json::object();
  Json basis_amount = nullptr;
  Json basis_unit = nullptr;
  Json aliases = Json::array();
  std::optional<std::string> source;  // default: "оценка ИИ" on creation, "этикетка" on create-or-update
  std::string created_by = "ai";
  Json portion_name = nullptr;
  Json portion_amount = nullptr;
  Json portion_unit = nullptr;

  [[nodiscard]] bool hasPortion() const {
    return !portion_name.is_null() || !portion_amount.is_null() || !portion_unit.is_null();
  }
};

/// Creates a dictionary item of a type; yields the stored row with `data` and `aliases` parsed.
Row createItem(Repository& repo, std::string_view type_id, std::string_view name, const ItemOptions& options = {});

/// Creates the item when no item of the type answers to the name; otherwise replaces its composition,
/// basis and source, adds the new aliases and sets the portion when one is given. The row says `new`.
Row upsertItem(Repository& repo, std::string_view type_id, std::string_view name, const ItemOptions& options = {});

/// The person's edit {name, aliases, basis_amount, basis_unit, data, portion_name, portion_amount,
/// portion_unit}: every value is replaced (a missing portion clears it) and the source becomes "пользователь".
void updateItem(Repository& repo, std::string_view item_id, const Json& changes);

/// Sets or clears (all null) the size of one package or portion of an item.
void setItemPortion(Repository& repo, std::string_view item_id, const Json& portion_name, const Json& portion_amount,
                    const Json& portion_unit);

/// Soft delete; records that named the item keep their own numbers.
void deleteItem(Repository& repo, std::string_view item_id);

/// The live item of the type whose name or an alias matches ("ё" as "е", case and spacing ignored).
[[nodiscard]] std::optional<Row> findItem(const Repository& repo, std::string_view type_id, std::string_view name);

/// The live item with this id among the program's live types, parsed.
[[nodiscard]] std::optional<Row> findProgramItem(const Repository& repo, std::string_view id);

/// Items of a type with `uses` and `last_at` of their current non-test records: used ones first,
/// latest use first, then the others; ties by name.
[[nodiscard]] Rows itemsOfType(const Repository& repo, std::string_view type_id);

/// All live items of the program with `type_name` and `type_code`, by the type's order, then by name.
[[nodiscard]] Rows listItems(const Repository& repo);

/// An item row with `data` and `aliases` parsed from their stored text.
[[nodiscard]] Row parsedItem(Row item);

}  // namespace velun
