#include "core/journal/journal_records.hpp"

#include <algorithm>

#include "core/common/json_read.hpp"
#include "core/common/time.hpp"
#include "core/journal/events_read.hpp"

namespace velun {
namespace {

enum Column { kAt, kTypeId, kValue, kIsTest, kData, kId, kItemId, kAmount, kAmountUnit, kQuote, kAtFrom, kAssumed,
              kOrigin, kItemName };

JournalRow pageRow(const ColumnReader& row, std::optional<TimePoint> at) {
  JournalRow shown;
  shown.id = row.value(kId);
  shown.itemId = row.value(kItemId);
  shown.at = at;
  shown.atFrom = row.text(kAtFrom);
  shown.quote = row.text(kQuote);
  shown.imported = row.text(kOrigin) == "import";
  shown.test = row.integer(kIsTest) != 0;
  const std::string_view assumed = row.text(kAssumed);
  shown.assumed = assumed.empty() || assumed == "[]" ? Json::array() : parseJsonOr(assumed, Json::array());
  // Keys are added in their sorted order, so each lands at the end without a search.
  shown.record = Json::object();
  auto& fields = shown.record.get_ref<Json::object_t&>();
  fields.emplace_hint(fields.end(), "amount", row.value(kAmount));
  fields.emplace_hint(fields.end(), "amount_unit", row.value(kAmountUnit));
  fields.emplace_hint(fields.end(), "data", parseJsonOr(row.text(kData), Json::object()));
  fields.emplace_hint(fields.end(), "item_name", row.value(kItemName));
  fields.emplace_hint(fields.end(), "value", row.value(kValue));
  return shown;
}

}  // namespace

JournalRead readJournal(const Repository& repo, const JournalReadQuery& query) {
  JournalRead found;
  Json params = Json::array({repo.profileId()});
  const std::string range = atRange("e.at", query.from, query.to, params);
  // Read in the order shown, so the page is met as the rows pass and only its rows are read in full.
  const std::string sql =
      "SELECT e.at, e.type_id, e.value, e.is_test, e.data, e.id, e.item_id, e.amount, e.amount_unit, e.quote, "
      "e.at_from, e.assumed, e.origin, i.name AS item_name "
      "FROM cur_events e LEFT JOIN items i ON i.id = e.item_id WHERE +e.profile_id = ? AND " + range +
      " ORDER BY julianday(e.at)" + (query.newestFirst ? " DESC" : "");
  const size_t page_end = query.limit == 0 ? SIZE_MAX : query.offset + query.limit;
  repo.db().eachRow(sql, params, [&](const ColumnReader& row) {
    const bool test = row.integer(kIsTest) != 0;
    if (test && !query.withTest) {
      ++found.hiddenTests;
      return;
    }
    const std::optional<size_t> type = query.typeOf(row.text(kTypeId));
    if (!type) return;
    const size_t shown = found.records.size();
    JournalRecord& record = found.records.emplace_back();
    record.at = parseIsoTime(row.text(kAt));
    record.type = *type;
    record.value = row.number(kValue);
    if (query.keepData(*type)) record.data = row.text(kData);
    if (shown >= query.offset && shown < page_end) found.page.push_back(pageRow(row, record.at));
  });
  if (query.newestFirst) std::reverse(found.records.begin(), found.records.end());
  found.pageStart = std::min(query.offset, found.records.size());
  return found;
}

}  // namespace velun
