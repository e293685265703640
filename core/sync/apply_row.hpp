#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/database.hpp"

namespace velun {

/// Column names of local tables, read once per table from the live schema.
class ColumnCache {
 public:
  /// The table's columns in order; empty when the table does not exist.
  [[nodiscard]] std::vector<std::string> columnsOf(Database& db, const std::string& table);
  void clear();

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> columns_;
};

/// Writes one row received from another device (capture must already be off): revision rows only
/// when absent, reminders merged, other rows by the newer stamp. Rows of component tables that do
/// not exist yet are parked. True when applied or parked, false when ignored.
bool applyReceivedRow(Database& db, ColumnCache& columns, std::string_view table, Json row);

/// Whether applying the row would change anything here: true for a row this device lacks or one
/// newer than its copy, false for a copy of what it holds (such as a row it pushed itself).
[[nodiscard]] bool wouldChange(Database& db, ColumnCache& columns, std::string_view table, const Json& row);

/// Merges an incoming reminder row into the local one: the newer stamp wins, a final state sticks,
/// ring times keep the later value.
[[nodiscard]] Json mergeReminder(const Json& local, const Json& incoming);

}  // namespace velun
