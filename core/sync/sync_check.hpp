#pragma once

#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// A device's own status row (`shared_settings` `device:` + id): it says where the device is, not what
/// the diary holds, so it moves no sync point and stays out of the tables' digests.
[[nodiscard]] bool isDeviceStatusRow(std::string_view table, const Json& row);

/// Per built-in synchronised table, "count:digest" of its live rows' ids and stamps (ordered by id).
[[nodiscard]] Json tableDigests(Database& db);

/// After a sync that read everything up to `point` (the latest item carrying data) and left nothing
/// untaken: publishes this device's digests in its `device:` row, and queues again each table whose
/// digest differs from a peer's published at the same point. A table is queued once per point and at
/// most three points in a row without agreement. True when something was queued to push.
bool checkAgainstPeers(Repository& repo, long long point);

}  // namespace velun
