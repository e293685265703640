#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/clock.hpp"
#include "core/common/json.hpp"

namespace velun {

// The frame and the plain blocks of a report page. The page is saved and opened outside any sandbox,
// so every text from the data, the person, an outside agent or the model goes in escaped.

/// The whole page: doctype, the style sheet with light, dark and print colours, the title and subtitle
/// as headings, then the content as given (already HTML).
[[nodiscard]] std::string renderReportPage(std::string_view title, std::string_view subtitle, std::string_view content);

/// "05.03.2025 09:00": a local moment as the reports and their editor show it.
[[nodiscard]] std::string reportDateTime(TimePoint at);

/// "{program} · собран dd.mm.yyyy HH:MM · {description}", with <, > and & dropped.
[[nodiscard]] std::string reportSubtitle(std::string_view program, TimePoint built_at, std::string_view description);

/// A comment made for the page: its text, the model that wrote it and the numbers it states that the
/// data does not hold.
struct ReportCommentText {
  std::string text;
  std::string model;
  std::vector<std::string> unknownNumbers;
};

/// The comment box at the top of the page: plain escaped text with its line breaks, and a warning
/// under it when it names numbers that are not in the data.
[[nodiscard]] std::string renderReportComment(const ReportCommentText& comment);

/// A text block's markdown as the page shows it: paragraphs split by blank lines, "## " a heading,
/// everything escaped; no other markup is read.
[[nodiscard]] std::string renderTextBlock(std::string_view md);

/// A query's rows as a table: the given columns or those of the first row, numbers with one decimal,
/// "Пусто." without rows.
[[nodiscard]] std::string renderQueryTable(std::string_view title, const std::vector<std::string>& columns,
                                           const Json& rows);

}  // namespace velun
