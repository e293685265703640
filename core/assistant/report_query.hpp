#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// What a report's own query gave: its columns in their order and the rows as objects by column name.
struct ReportQueryRows {
  std::vector<std::string> columns;
  Json rows = Json::array();
};

/// Runs a query block's SQL, already checked, on a read-only connection: one trailing ";" dropped,
/// SQLite's named parameters (:name, @name, $name) bound by name from `values` (unknown names as NULL),
/// a statement SQLite says writes refused with "query: только чтение", at most `limit` rows stepped.
/// Database errors pass up as SQLite words them.
[[nodiscard]] ReportQueryRows runReportQuery(const Repository& repo, std::string_view sql, const Json& values,
                                             size_t limit);

}  // namespace velun
