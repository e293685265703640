#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// Inserts type definitions (with their fields) into a program in list order; yields code → new type id.
std::map<std::string, std::string> seedTypes(Repository& repo, const std::string& profile_id, const Json& definitions);

/// Types of the program in use ordered by sort, each with its live `fields` (options and formula parsed).
[[nodiscard]] Rows loadTypes(const Repository& repo, bool with_proposed = false);
/// The same, shared: kept between calls until a type or field changes.
[[nodiscard]] std::shared_ptr<const Rows> sharedTypes(const Repository& repo, bool with_proposed = false);

/// One live type of the program in use, whatever its status, with its fields as `loadTypes` gives them.
[[nodiscard]] std::optional<Row> loadType(const Repository& repo, std::string_view type_id);

}  // namespace velun
