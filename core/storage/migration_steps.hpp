#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/migrations.hpp"

// Step bodies, split over two files by version; only migrations.cpp assembles them.
namespace velun::migration_steps {

/// Steps 1 to 17, appended in order.
void appendEarlySteps(std::vector<MigrationStep>& steps);

/// Steps 18 to 33, appended in order.
void appendLateSteps(std::vector<MigrationStep>& steps);

/// CREATE TABLE IF NOT EXISTS of a synchronised table: `columns`, the sync columns, then `constraints`.
[[nodiscard]] std::string syncTableSql(std::string_view name, std::string_view columns,
                                       std::string_view constraints = "");

/// One ALTER TABLE … ADD COLUMN statement per column definition.
[[nodiscard]] std::string addColumnsSql(std::string_view table, std::initializer_list<std::string_view> columns);

/// The `device_id` setting, '' when the device has none yet.
[[nodiscard]] std::string settingDeviceId(Database& db);

}  // namespace velun::migration_steps
