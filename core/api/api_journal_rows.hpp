#pragma once

#include "core/common/json_text.hpp"
#include "core/storage/column_reader.hpp"

namespace velun {

/// The columns of one record of the journal answer (`e` the current record, `t` its type, `i` its item), in
/// the order writeJournalEvent reads them.
inline constexpr const char* kJournalColumns =
    "e.amount, e.amount_unit, e.assumed, e.at, e.created_by, e.data, e.at_from, e.attachment_id, e.id, i.name, "
    "e.note, e.origin, e.quote, e.is_test, t.code, e.value";
/// Where the type code and the test mark stand among them.
inline constexpr int kJournalTypeColumn = 14;
inline constexpr int kJournalTestColumn = 13;

/// One record of the journal answer, written from a row of those columns: its data passed on as stored once
/// it reads as JSON (else {}), `from`, `assumed` and `origin` only when they say something.
void writeJournalEvent(JsonText& out, const ColumnReader& row);

}  // namespace velun
