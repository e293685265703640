#pragma once

#include <string>

#include "core/common/clock.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// What the journal screen asks for.
struct JournalQuery {
  std::string period = "day";
  TimePoint anchor;             // any moment of the last day shown
  std::string group;            // '' for "Всё", else a filter chip's group
  bool newestFirst = true;
  bool showTest = false;        // the screen's "показать"
  size_t rowsOffset = 0;        // the first row wanted, in the order shown
  size_t rowsLimit = 0;         // how many rows at most; 0: all of them
};

/// The note of a list that hides test rows: {text, link, shown}: "Скрыто тестовых: {n} · " with
/// "показать", "Показаны и тестовые · " with "скрыть", or null when nothing is hidden.
[[nodiscard]] Json testNote(bool shown, long long hidden);

/// Everything the journal screen shows, ready to render: range and label, the anchor day and the day
/// the report opens, filter chips and the sort chip, the test note, the money total, day summaries (all
/// periods but a day) and record rows with their lines, marks, spans, tags and significance badges.
/// Rows come as the page [rowsOffset, rowsOffset + rowsLimit) of the order shown, with `rowCount` (all
/// rows of the period and filter), `offset` and `more`; a long period is read as the person scrolls.
[[nodiscard]] Json journalView(const Repository& repo, const JournalQuery& query, TimePoint now);

}  // namespace velun
