#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// Saves a household measure {name, amount, unit, verified, note}; one of the same name is updated. Yields its id.
std::string saveMeasure(Repository& repo, const Json& measure);

/// Live measures of the program ordered by name.
[[nodiscard]] Rows listMeasures(const Repository& repo);

/// Soft delete; records counted through the measure keep their numbers.
void deleteMeasure(Repository& repo, std::string_view measure_id);

}  // namespace velun
