#include "core/journal/items.hpp"

#include "core/common/ids.hpp"
#include "core/common/text.hpp"

namespace velun {

Row createItem(Repository& repo, std::string_view type_id, std::string_view name, const ItemOptions& options) {
  const std::string id = newId();
  Stamp stamp = repo.sync();
  const bool has_portion =
      !options.portion_name.is_null() || !options.portion_amount.is_null() || !options.portion_unit.is_null();
  repo.db().execute(
      "INSERT INTO items (id, type_id, name, aliases, basis_amount, basis_unit, data, source, created_by, updated_at, "
      "device_id, portion_name, portion_amount, portion_unit) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, type_id, trim(name), options.aliases.is_array() ? options.aliases.dump() : "[]", options.basis_amount,
       options.basis_unit, options.data.is_object() ? options.data.dump() : "{}", options.source, options.created_by,
       stamp.updated_at, stamp.device_id, has_portion ? options.portion_name : Json(nullptr),
       has_portion ? options.portion_amount : Json(nullptr), has_portion ? options.portion_unit : Json(nullptr)});
  Row item = *repo.db().selectOne("SELECT * FROM items WHERE id = ?", {id});
  item["data"] = options.data.is_object() ? options.data : Json::object();
  item["aliases"] = options.aliases.is_array() ? options.aliases : Json::array();
  return item;
}

}  // namespace velun
