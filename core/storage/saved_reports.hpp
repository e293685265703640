#pragma once

#include <optional>
#include <string>

#include "core/storage/repository.hpp"

namespace velun {

/// A report page kept as it was built: the report's code, its period, the page and what it was built on
/// ({params, comment} from the view, {params, via: "api"} from the local API).
struct ReportSnapshot {
  std::string kind;
  Json periodFrom = nullptr, periodTo = nullptr;  // local ISO texts or null
  std::string html;
  Json basedOn = Json::object();
};

/// Stores the snapshot in the program (synced like every record); yields its id.
std::string saveReport(Repository& repo, const ReportSnapshot& snapshot);

/// The program's snapshots, newest first: {id, kind, period_from, period_to, created_at, size (of the page)}.
[[nodiscard]] Rows listSavedReports(const Repository& repo, int limit = 30);

/// One snapshot with its page and `based_on` parsed.
[[nodiscard]] std::optional<Row> getSavedReport(const Repository& repo, std::string_view id);

}  // namespace velun
