#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/clock.hpp"
#include "core/storage/column_reader.hpp"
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
  /// Called for each row of the page, in the order shown, with its columns (JournalColumn) and its record.
  std::function<void(const ColumnReader& row, const JournalRecord& record)> pageRow;
};

/// The columns of a page row, by position.
enum JournalColumn { kJournalAt, kJournalTypeId, kJournalValue, kJournalIsTest, kJournalData, kJournalId, kJournalItemId,
                     kJournalAmount, kJournalAmountUnit, kJournalQuote, kJournalAtFrom, kJournalAssumed, kJournalOrigin,
                     kJournalItemName };

struct JournalRead {
  std::vector<JournalRecord> records;  // every record shown, oldest first, one instant in the order written
  size_t pageRows = 0;                 // how many rows were handed to `pageRow`
  size_t pageStart = 0;                // the page's first row, in the order shown
  long long hiddenTests = 0;           // test records left out (none when they were asked for)
};

/// One pass over the current records of the program in the period, in the order shown: every record
/// narrow, the page's rows handed over as they pass.
[[nodiscard]] JournalRead readJournal(const Repository& repo, const JournalReadQuery& query);

}  // namespace velun
