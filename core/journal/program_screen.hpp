#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/journal/program_export.hpp"
#include "core/storage/repository.hpp"

namespace velun {

// The program screen: the program's own settings, its prompt and rules, the program list and the export.

/// Writes name, description and main chart from `changes`; a blank name keeps the stored one.
/// Yields the program row as stored.
Row saveProgramSettings(Repository& repo, const Json& changes);

/// The main chart choices {current, choices: [{code, label}]}: "авто" (naming the first active type with a
/// normal band) and every active type whose main field is a number, an integer or a scale.
[[nodiscard]] Json mainChartChoices(const Repository& repo);

/// "1 ревизия — старые не стираются", "3 ревизии — …", "5 ревизий — …".
[[nodiscard]] std::string revisionsText(long long count);

/// The program's chat prompt {body, revisions, revisionsText}.
[[nodiscard]] Json programPrompt(const Repository& repo);

/// Saves the chat prompt as the person's revision; an unchanged text adds none. Yields `programPrompt`.
Json saveProgramPrompt(Repository& repo, std::string_view body);

/// Adds a rule of the program in use; a blank one is refused. Yields its id.
std::string addProgramRule(Repository& repo, std::string_view text);

/// The programs tab: {programs: [{id, name, description, current}], templates: [{code, name}], canDelete,
/// confirmDelete} for the program in use.
[[nodiscard]] Json programsOverview(const Repository& repo);

/// Creates a program from a built-in template and makes it current; yields its id.
std::string createProgramFromTemplate(Repository& repo, std::string_view template_code);

/// What the export would carry, checked for personal parts. Without `withhold` the medicines part stays out.
/// {text (indented by 2), fileName, summary, parts: [{key, label, personal, goes, hits: [text]}], withheld}.
[[nodiscard]] Json exportPreview(const Repository& repo, const ExportOptions& options,
                                 const std::optional<std::set<std::string>>& withhold);

/// Checks that a text is a program export and yields the name it is saved under.
[[nodiscard]] std::string exportFileNameFor(const Repository& repo, std::string_view text);

}  // namespace velun
