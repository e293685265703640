#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// Options of a new dictionary item; the portion is written only when any portion value is given.
struct ItemOptions {
  Json data = Json::object();
  Json basis_amount = nullptr;
  Json basis_unit = nullptr;
  Json aliases = Json::array();
  std::string source = "оценка ИИ";
  std::string created_by = "ai";
  Json portion_name = nullptr;
  Json portion_amount = nullptr;
  Json portion_unit = nullptr;
};

/// Creates a dictionary item of a type; yields the stored row with `data` and `aliases` parsed.
Row createItem(Repository& repo, std::string_view type_id, std::string_view name, const ItemOptions& options = {});

}  // namespace velun
