/*
 * Reads the journal's records for a time range in a single ordered pass. Every shown row leaves a
 * light record, while only the rows of the requested page are handed to query.pageRow for full
 * reading. The query's callbacks decide which types are shown and whose data is kept.
 */
#include "core/journal/journal_records.hpp"

#include <algorithm>

#include "core/common/time.hpp"
#include "core/journal/events_read.hpp"

namespace velun {

JournalRead readJournal(const Repository& repo, const JournalReadQuery& query) {
  JournalRead found;
  // The profile id goes in first because its placeholder comes before those of the range in the
  // SQL.
  Json params = Json::array({repo.profileId()});
  // In the SQL below, the unary plus before e.profile_id keeps SQLite from using an index for that
  // condition.
  const std::string range = atRange("e.at", query.from, query.to, params);
  // Read in the order shown, so the page is met as the rows pass and only its rows are read in full.
  // The columns in JournalColumn's order.
  const std::string sql =
      "SELECT e.at, e.type_id, e.value, e.is_test, e.data, e.id, e.item_id, e.amount, e.amount_unit, e.quote, "
      "e.at_from, e.assumed, e.origin, i.name AS item_name "
      "FROM cur_events e LEFT JOIN items i ON i.id = e.item_id WHERE +e.profile_id = ? AND " + range +
      " ORDER BY julianday(e.at)" + (query.newestFirst ? " DESC" : "");
  // A limit of 0 means no end. Offset 20 with limit 10 covers positions 20 to 29.
  const size_t page_end = query.limit == 0 ? SIZE_MAX : query.offset + query.limit;
  repo.db().eachRow(sql, params, [&](const ColumnReader& row) {
    // Tests are counted before the type is checked, so hiddenTests includes those of types the
    // query does not show.
    const bool test = row.integer(kJournalIsTest) != 0;
    if (test && !query.withTest) {
      ++found.hiddenTests;
      return;
    }
    const std::optional<size_t> type = query.typeOf(row.text(kJournalTypeId));
    if (!type) return;
    // The position counts only the rows kept so far, so skipped rows take no place on the page.
    const size_t shown = found.records.size();
    JournalRecord& record = found.records.emplace_back();
    record.at = parseIsoTime(row.text(kJournalAt));
    record.type = *type;
    record.value = row.number(kJournalValue);
    if (query.keepData(*type)) record.data = row.text(kJournalData);
    if (shown >= query.offset && shown < page_end) {
      query.pageRow(row, record);
      ++found.pageRows;
    }
  });
  // Records always leave in ascending time, but pageStart and pageRows still count in the order
  // read: with newestFirst and 5 records, position 0 is records[4].
  if (query.newestFirst) std::reverse(found.records.begin(), found.records.end());
  // An offset past the end is cut to the number of records.
  found.pageStart = std::min(query.offset, found.records.size());
  return found;
}

}  // namespace velun
