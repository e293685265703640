#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// Writes the JSON `data` of a one-row-per-id synchronised table (`person`, `shared_settings`) with a
/// fresh stamp, live again if it was deleted. Yields the stamp.
///
/// An UPDATE, then an INSERT when nothing was there: under an UPSERT, SQLite lets the capture
/// trigger's INSERT OR IGNORE fail on an outbox entry still waiting, so a second write before the
/// next push would be refused.
Stamp writeDataRow(Repository& repo, std::string_view table, std::string_view id, const std::string& data);

}  // namespace velun
