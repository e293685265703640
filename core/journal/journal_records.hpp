#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/clock.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// A current record of a period as the journal screen counts, groups and compares it.
struct JournalRecord {
  std::optional<TimePoint> at;  // none when the stored time cannot be read
  size_t type = 0;              // the place of its type in the caller's list
  std::optional<double> value;  // the stored main number
  std::string data;             // the JSON text, kept only where asked
};

/// What the journal reads of a period.
struct JournalReadQuery {
  std::string_view from, to;  // [from, to) as instants
  bool withTest = false;      // list test records instead of counting them
  bool newestFirst = true;    // the order shown
  size_t offset = 0;          // the page of rows read in full: [offset, offset + limit) in the order shown
  size_t limit = 0;           // 0: every row
  /// The place of a type in the caller's list, none for a type not shown (its records are skipped).
  std::function<std::optional<size_t>(std::string_view type_id)> typeOf;
  /// Types whose records keep their data text.
  std::function<bool(size_t type)> keepData;
};

/// A record of the page, with what its row on the screen is written from.
struct JournalRow {
  Json id, itemId;              // as stored (the item's id null without an item)
  std::optional<TimePoint> at;  // none when the stored time cannot be read
  std::string atFrom, quote;    // as stored, "" for none
  bool imported = false;
  bool test = false;
  Json assumed;                 // the codes of what was assumed, an array
  Json record;                  // what the record's line reads: `item_name`, `amount`, `amount_unit`, `value`
                                // and `data` parsed
};

struct JournalRead {
  std::vector<JournalRecord> records;  // every record shown, oldest first, one instant in the order written
  std::vector<JournalRow> page;        // the page's rows in the order shown
  size_t pageStart = 0;                // the page's first row, in the order shown
  long long hiddenTests = 0;           // test records left out (none when they were asked for)
};

/// One pass over the current records of the program in the period, in the order shown: every record
/// narrow, the page's rows whole.
[[nodiscard]] JournalRead readJournal(const Repository& repo, const JournalReadQuery& query);

}  // namespace velun
