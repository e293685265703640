#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/assistant/report_build.hpp"
#include "core/assistant/report_comment.hpp"
#include "core/common/clock.hpp"
#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// A report's name in lists: its name, else its title with "{…}" as "…", else "Отчёт без названия".
[[nodiscard]] std::string reportLabel(const Json& definition);

/// The report view's choice after seeding the built-ins: {reports: [{code, label (with " — ошибка" for a
/// broken one), params: [{name, kind}]}], chosen: `report:{kind}` when it exists, else the first}.
[[nodiscard]] Json reportChoices(Repository& repo, std::string_view kind);

/// The program screen's list after seeding: {hint, reports: [{code, label, kind, broken, revisions ("ревизий n"),
/// description}]}.
[[nodiscard]] Json reportSettingsList(Repository& repo);

/// The controls of a definition's parameters for the given values: a day with its text and the days
/// before and after (none after today), an item with the names of its type, the rest as text.
[[nodiscard]] Json reportControls(const Repository& repo, const Json& definition, const Json& values, TimePoint now);

/// What the view shows for a report and its values: {code, title, html (null when it could not be built),
/// status, error, controls, from, to}. "Выбери: …" for a missing item is a status, not an error; a broken
/// definition names its messages and the editor.
/// `then` may change the built report before it is shown (put a comment on it); what it throws passes up.
[[nodiscard]] Json reportPageView(const Repository& repo, std::string_view code, const Json& values,
                                  const ReportBuildOptions& options,
                                  const std::function<void(BuiltReport&)>& then = {});

/// "Комментарий готов · 0,12 ₽ · есть числа не из данных — помечены в отчёте".
[[nodiscard]] std::string commentStatus(const ReportComment& comment);

/// The comment as the page shows it.
[[nodiscard]] ReportCommentText commentText(const ReportComment& comment);

}  // namespace velun
