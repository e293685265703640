/*
 * Turns one row of the journal query into a JSON object, reading columns by their position in
 * kJournalColumns, so that list and these indexes must change together.
 */
#include "core/api/api_journal_rows.hpp"

#include "core/common/json_read.hpp"

namespace velun {

void writeJournalEvent(JsonText& out, const ColumnReader& row) {
  const auto column = [&](const char* name, int col) {
    out.key(name);
    row.write(col, out);
  };
  out.beginObject();
  column("amount", 0);
  column("amount_unit", 1);
  if (!row.isNull(2)) {
    if (const Json assumed = parseJsonOr(row.text(2), Json()); assumed.is_array() && !assumed.empty()) {
      out.key("assumed").value(assumed);
    }
  }
  column("at", 3);
  column("created_by", 4);
  const std::string_view data = row.text(5);
  // Raw text enters the answer unescaped, so one broken value here would make the whole document
  // unreadable.
  out.key("data").raw(!data.empty() && isJsonText(data) ? data : "{}");
  if (!row.isNull(6)) column("from", 6);
  out.key("from_photo").boolean(!row.isNull(7));
  column("id", 8);
  column("item", 9);
  column("note", 10);
  if (!row.text(11).empty()) out.key("origin").string(row.text(11));
  column("quote", 12);
  out.key("test").boolean(row.integer(kJournalTestColumn) != 0);
  column("type", kJournalTypeColumn);
  column("value", 15);
  out.endObject();
}

}  // namespace velun
