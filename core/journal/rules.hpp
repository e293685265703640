#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// Adds a standing rule: scope "program" (this program), "app", anything else personal. Yields its id.
std::string addRule(Repository& repo, std::string_view text, std::string_view scope = "personal");

/// Rules by scope: "program", "personal", "app", or all three for an empty scope; ordered by `since`.
[[nodiscard]] Rows listRules(const Repository& repo, std::string_view scope = "");

/// Moves a rule to another scope with the same mapping as addRule.
void setRuleScope(Repository& repo, std::string_view rule_id, std::string_view scope);

/// Application rules that come with the build: {id, text, since}.
[[nodiscard]] const Json& builtinAppRules();

/// The application rules in force: built-in ones not overridden by a stored rule of the same id,
/// then the stored "app" rules. Built-in entries carry `builtin` = true.
[[nodiscard]] Rows effectiveAppRules(const Repository& repo);

/// Soft-deletes a rule of the program in use or any personal or app rule; "правила нет" otherwise.
void deleteRule(Repository& repo, std::string_view rule_id);

}  // namespace velun
