/*
 * Saves built report pages in the current program and reads them back. The data a page was based
 * on is written as JSON text and parsed again when a single report is opened; lists leave out both
 * it and the page.
 */
#include "core/storage/saved_reports.hpp"

#include "core/common/ids.hpp"
#include "core/common/json_read.hpp"

namespace velun {

std::string saveReport(Repository& repo, const ReportSnapshot& snapshot) {
  const std::string id = newId();
  const Stamp stamp = repo.sync();
  repo.db().transaction([&] {
    repo.db().execute(
        "INSERT INTO reports (id, profile_id, kind, period_from, period_to, html, based_on, created_at, updated_at, "
        "device_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, repo.profileId(), snapshot.kind, snapshot.periodFrom, snapshot.periodTo, snapshot.html,
         dumpJson(snapshot.basedOn), stamp.updated_at, stamp.updated_at, stamp.device_id});
  });
  return id;
}

Rows listSavedReports(const Repository& repo, int limit) {
  // Only the page's length is selected, which keeps long pages out of the list; rowid orders
  // reports created at the same time.
  return repo.db().select(
      "SELECT id, kind, period_from, period_to, created_at, length(html) AS size FROM reports "
      "WHERE profile_id = ? AND deleted = 0 ORDER BY created_at DESC, rowid DESC LIMIT ?",
      {repo.profileId(), limit});
}

std::optional<Row> getSavedReport(const Repository& repo, std::string_view id) {
  // The program is part of the condition, so an id from another program finds nothing.
  auto row = repo.db().selectOne("SELECT * FROM reports WHERE id = ? AND profile_id = ? AND deleted = 0",
                                 {id, repo.profileId()});
  if (!row) return std::nullopt;
  // The text is copied out before its cell is overwritten with the parsed value. Null or text that
  // does not parse becomes an empty object, so readers need no separate check.
  const Json based_on = (*row)["based_on"];
  (*row)["based_on"] = based_on.is_string() ? parseJsonOr(based_on.get<std::string>(), Json::object()) : Json::object();
  return row;
}

}  // namespace velun
