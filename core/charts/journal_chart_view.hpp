#pragma once

#include "core/journal/journal_view.hpp"

namespace velun {

/// The journal's charts for the period and filter of the query, `width` pixels wide: a list of
/// {title, note, svg}, each made here; the page only places them. One read of the period.
[[nodiscard]] Json journalChartsView(const Repository& repo, const JournalQuery& query, double width, TimePoint now);

}  // namespace velun
