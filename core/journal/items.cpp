/*
 * Creates, updates and deletes dictionary items, whose `data` and `aliases` are stored as JSON
 * text and parsed again on reading. Writes that take text check it first, then stamp the row with
 * the time and device from repo.sync(). createItem and upsertItem read the row back after writing,
 * so the caller gets what was really stored. upsertItem builds on findItem to choose between
 * creating and updating, while updateItem and setItemPortion go straight to an id.
 */
#include "core/journal/items.hpp"

#include <algorithm>

#include "core/common/ids.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/journal/field_values.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

// Anything that is not an object is stored as {}, so the data column written here always holds an
// object.
Json objectOr(const Json& value) { return value.is_object() ? value : Json::object(); }

// Keeps only the strings; null or any other non-array gives an empty list.
Json aliasList(const Json& aliases) {
  Json list = Json::array();
  if (!aliases.is_array()) return list;
  for (const Json& alias : aliases) {
    if (alias.is_string()) list.push_back(alias);
  }
  return list;
}

// Existing aliases first, then the new ones not already there.
Json mergedAliases(const Json& old_aliases, const Json& new_aliases) {
  // Equality is exact, so spellings that differ only in case both stay. ["a", "b"] with ["b", "c"]
  // gives ["a", "b", "c"], and repeats inside either list collapse as well.
  Json merged = Json::array();
  for (const Json* list : {&old_aliases, &new_aliases}) {
    for (const Json& alias : aliasList(*list)) {
      if (std::find(merged.begin(), merged.end(), alias) == merged.end()) merged.push_back(alias);
    }
  }
  return merged;
}

// Sets the three portion columns as a unit: a null among the options clears its column.
void writePortion(Repository& repo, std::string_view item_id, const ItemOptions& options, const Stamp& stamp) {
  repo.db().execute(
      "UPDATE items SET portion_name = ?, portion_amount = ?, portion_unit = ?, updated_at = ?, device_id = ? "
      "WHERE id = ?",
      {options.portion_name, options.portion_amount, options.portion_unit, stamp.updated_at, stamp.device_id, item_id});
}

void checkItem(std::string_view name, const ItemOptions& options) {
  checkStoredRow("items", Json{{"name", name},
                               {"aliases", options.aliases},
                               {"basis_unit", options.basis_unit},
                               {"data", options.data},
                               {"portion_name", options.portion_name}});
}

// The result is dereferenced at once, so the id must belong to an existing row; the callers have
// just inserted or updated it.
Row storedItem(const Repository& repo, std::string_view item_id) {
  return parsedItem(*repo.db().selectOne("SELECT * FROM items WHERE id = ?", {item_id}));
}

}  // namespace

Row parsedItem(Row item) {
  for (const char* key : {"data", "aliases"}) {
    // Values that are already parsed are taken as they are, so passing a row through twice does no
    // harm.
    Json parsed = item[key].is_string() ? parseJson(item[key].get<std::string>()) : item[key];
    // The key is compared as a string_view because comparing two char pointers would compare
    // addresses, not text. A value of the wrong shape is replaced by {} or [].
    const bool ok = key == std::string_view("data") ? parsed.is_object() : parsed.is_array();
    item[key] = ok ? parsed : (key == std::string_view("data") ? Json::object() : Json::array());
  }
  return item;
}

Row createItem(Repository& repo, std::string_view type_id, std::string_view name, const ItemOptions& options) {
  checkItem(name, options);
  const std::string id = newId();
  Stamp stamp = repo.sync();
  const bool has_portion = options.hasPortion();
  // The name is trimmed but otherwise kept as typed; folding of case and "ё" happens only when
  // findItem compares.
  repo.db().execute(
      "INSERT INTO items (id, type_id, name, aliases, basis_amount, basis_unit, data, source, created_by, updated_at, "
      "device_id, portion_name, portion_amount, portion_unit) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, type_id, trim(name), aliasList(options.aliases).dump(), options.basis_amount, options.basis_unit,
       objectOr(options.data).dump(), options.source.value_or("оценка ИИ"), options.created_by, stamp.updated_at,
       stamp.device_id, has_portion ? options.portion_name : Json(nullptr),
       has_portion ? options.portion_amount : Json(nullptr), has_portion ? options.portion_unit : Json(nullptr)});
  return storedItem(repo, id);
}

Row upsertItem(Repository& repo, std::string_view type_id, std::string_view name, const ItemOptions& options) {
  checkItem(name, options);
  // The lookup and the write that depends on it share one transaction.
  return repo.db().transaction([&] {
    auto existing = findItem(repo, type_id, name);
    if (!existing) {
      // Works on a copy so the source can default to "этикетка"; passed on unset, it would become
      // createItem's "оценка ИИ".
      ItemOptions created = options;
      created.source = options.source.value_or("этикетка");
      Row item = createItem(repo, type_id, name, created);
      item["new"] = true;
      return item;
    }
    const Json id = (*existing)["id"];
    Stamp stamp = repo.sync();
    // The name is not among the columns, so an item found through an alias keeps its own name.
    // Composition and basis are replaced rather than merged: omitted data becomes {} and an
    // omitted basis becomes null. Only the aliases accumulate.
    repo.db().execute(
        "UPDATE items SET data = ?, basis_amount = ?, basis_unit = ?, source = ?, aliases = ?, updated_at = ?, "
        "device_id = ? WHERE id = ?",
        {objectOr(options.data).dump(), options.basis_amount, options.basis_unit, options.source.value_or("этикетка"),
         mergedAliases((*existing)["aliases"], options.aliases).dump(), stamp.updated_at, stamp.device_id, id});
    // Without any portion value the stored portion survives. With at least one, all three are
    // written, so giving only an amount clears the name and the unit.
    if (options.hasPortion()) writePortion(repo, id.get<std::string>(), options, stamp);
    Row item = storedItem(repo, id.get<std::string>());
    // `new` exists only in the returned row; it is not a stored column.
    item["new"] = false;
    return item;
  });
}

void updateItem(Repository& repo, std::string_view item_id, const Json& changes) {
  // A missing key reads as null and is then written, so `changes` must carry the whole item, not
  // just the edited part. Aliases are replaced here, not merged as in upsertItem.
  const auto at = [&](const char* key) { return changes.is_object() ? changes.value(key, Json(nullptr)) : Json(); };
  checkStoredRow("items", changes);
  Stamp stamp = repo.sync();
  repo.db().execute(
      "UPDATE items SET name = ?, aliases = ?, basis_amount = ?, basis_unit = ?, data = ?, portion_name = ?, "
      "portion_amount = ?, portion_unit = ?, source = 'пользователь', updated_at = ?, device_id = ? WHERE id = ?",
      {trim(valueText(at("name"))), aliasList(at("aliases")).dump(), at("basis_amount"), at("basis_unit"),
       objectOr(at("data")).dump(), at("portion_name"), at("portion_amount"), at("portion_unit"), stamp.updated_at,
       stamp.device_id, item_id});
}

void setItemPortion(Repository& repo, std::string_view item_id, const Json& portion_name, const Json& portion_amount,
                    const Json& portion_unit) {
  checkStoredText("items", "portion_name", portion_name);
  // ItemOptions serves only as a carrier: writePortion reads the three portion values and ignores
  // the defaults of the rest. The item's source stays as it was.
  ItemOptions portion;
  portion.portion_name = portion_name;
  portion.portion_amount = portion_amount;
  portion.portion_unit = portion_unit;
  writePortion(repo, item_id, portion, repo.sync());
}

void deleteItem(Repository& repo, std::string_view item_id) { repo.softDelete("items", item_id); }

}  // namespace velun
