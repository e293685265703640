#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// Writes one record, the single path every record takes (assistant tools, quick buttons, local API):
/// computed fields filled, `value` from the main field when not given, `assumed` without duplicates,
/// the test mark from the record or the device, then the after-insert hooks. A record with
/// `supersedes` is a correction of that one. Yields the new id.
std::string insertEvent(Repository& repo, Json record);

/// Soft-deletes a record together with every earlier version it corrected, with one stamp.
/// Yields how many rows were deleted.
int deleteEvent(Repository& repo, std::string_view id);

}  // namespace velun
