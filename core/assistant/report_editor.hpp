#pragma once

#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

// The definition editor of one report: its form, the form's check, saving, a new report from the form,
// returning a revision and deleting. Every text the editor shows is made here.

/// {code, text, errors, status, form (null for a definition with errors), check, revisions, history,
/// deleteQuestion}. `revisions`: [{id, when, author, reason, current, broken}], newest first.
[[nodiscard]] Json reportEditorView(const Repository& repo, std::string_view code);

/// What a form stands for: {errors, json (the definition, two-space indented), changed (from the stored one)}.
[[nodiscard]] Json checkReportForm(const Repository& repo, std::string_view code, const OrderedJson& form);

/// A JSON text for "Применить JSON к форме": {errors, form (null while there are errors)}.
[[nodiscard]] Json reportFormOfText(std::string_view text);

/// Stores the form as a new revision by the person: "Сохранено новой ревизией". Refuses a form with
/// errors or without changes.
[[nodiscard]] std::string saveReportForm(Repository& repo, std::string_view code, const OrderedJson& form,
                                         std::string_view reason);

/// Stores the form as the new report `report:{new_code}`; the code must be Latin, start with a letter
/// and be free.
[[nodiscard]] std::string saveReportFormAs(Repository& repo, std::string_view new_code, const OrderedJson& form);

/// Makes an older revision the current one again, as a new revision.
[[nodiscard]] std::string returnReportRevision(Repository& repo, std::string_view code, std::string_view revision_id);

/// Deletes the report's prompt; its revisions stay in the database.
void deleteReport(Repository& repo, std::string_view code);

}  // namespace velun
