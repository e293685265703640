#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velun {

/// Synchronised tables of the core, in the order rows are queued and accepted.
extern const std::vector<std::string> CORE_SYNC_TABLES;
/// Append-only revision tables: a received row is only inserted when absent.
extern const std::vector<std::string> REVISION_TABLES;
/// Every built-in synchronised table: CORE_SYNC_TABLES, the later ones, then REVISION_TABLES (24 in all).
extern const std::vector<std::string> SYNC_TABLES;

/// Columns every synchronised table ends with.
inline constexpr std::string_view SYNC_COLUMNS_SQL =
    "updated_at TEXT NOT NULL, device_id TEXT NOT NULL DEFAULT '', deleted INTEGER NOT NULL DEFAULT 0";

[[nodiscard]] bool isSyncTable(std::string_view table);

/// `c_<component>_<table>`: how component tables are named; the only outside names spliced into SQL.
[[nodiscard]] bool isComponentTableName(std::string_view table);

/// The two capture triggers of a table (`_out_ins`, `_out_upd`), silent while `sync_flag.applying` is 1.
/// The name must be a built-in table or pass isComponentTableName.
[[nodiscard]] std::string captureTriggersSql(std::string_view table);

/// The trigger (`_stamp`) that keeps a local update's stamp later than the version it replaces: a stamp
/// written no later than the old one (a clock behind another device's, two writes in one millisecond)
/// becomes the old one plus a millisecond, in the written stamp's UTC offset. Silent while rows are
/// received. For tables with `updated_at` (not the revision tables); same naming rule as above.
[[nodiscard]] std::string stampTriggerSql(std::string_view table);

/// stampTriggerSql of every built-in table that has a stamp, and the reminders' time trigger: a local
/// write never moves a reminder's `ack_at` or `fired_at` back, since every other device keeps the later
/// of the two when it merges (a clock behind another's would otherwise leave the devices disagreeing).
[[nodiscard]] std::string stampTriggersSql();

}  // namespace velun
