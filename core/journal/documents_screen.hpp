#pragma once

#include <string_view>

#include "core/common/clock.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// The documents list: heading, buttons, the test line and the entries with their labels.
[[nodiscard]] Json documentsListView(const Repository& repo, bool show_test, TimePoint now);

/// An open document or bare file ("att:…"): its text, the unsaved text kept on this device, its file,
/// the records read from it and what may be done with it. Throws UserError when there is no such entry.
[[nodiscard]] Json documentOpenView(const Repository& repo, std::string_view id);

/// The revisions, newest first: "Текущая", then "Ревизия {n}" counted from the oldest.
[[nodiscard]] Json documentRevisionsView(const Repository& repo, std::string_view id);

/// A revision against the one before it, with the offer to bring it back unless it is the newest.
[[nodiscard]] Json documentCompareView(const Repository& repo, std::string_view id, std::string_view revision_id);

/// The print page of the document with the editor's text (a scan's image when the text is empty).
[[nodiscard]] Json documentPrintView(const Repository& repo, std::string_view id, std::string_view body);

}  // namespace velun
