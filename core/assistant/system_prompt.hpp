#pragma once

#include <string>
#include <vector>

#include "core/storage/repository.hpp"

namespace velun {

/// A document the assistant may open by id.
struct DocumentRef {
  std::string id;
  std::string title;
};

/// Everything the system prompt says beyond the fixed rules; empty parts are left out.
struct SystemPromptParts {
  std::string profileName;
  std::string profilePrompt;
  std::string typesText;
  std::string rulesText;
  std::string mainDocTitle;
  std::string mainDocBody;
  std::vector<DocumentRef> otherDocs;
  std::string personText;
  std::string componentsText;
};

/// The fixed rules of the diary that open every system prompt.
[[nodiscard]] const std::string& basePrompt();

/// The system prompt: the base rules, then the program, the person, the documents, the types,
/// the components and the rules, separated by blank lines. The types part is always there.
[[nodiscard]] std::string buildSystemPrompt(const SystemPromptParts& parts);

/// The record types as the model reads them: one entry per active type with its visible fields.
[[nodiscard]] std::string describeTypes(const Rows& types);

/// The person record as lines of text; an unreadable record reads as the defaults.
[[nodiscard]] std::string describePerson(const Json& person);

/// Application, program and personal rules in groups, each rule "- [prefix] text".
[[nodiscard]] std::string rulesText(const Repository& repo);

/// The system prompt of the program in use, gathered from the database. Component instructions are
/// supplied by the caller, already joined.
[[nodiscard]] std::string systemPromptFor(const Repository& repo, const std::string& components_text = "");

}  // namespace velun
