#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// Report definitions live in the program as prompts with this code prefix.
inline constexpr std::string_view kReportPrefix = "report:";

/// Why a definition cannot be built, every message at once; empty when it can.
[[nodiscard]] std::vector<std::string> validateReportDefinition(const Json& definition);

/// A definition read from its text: the object, or the messages ("не JSON: …" and the validation's).
struct ParsedReportDefinition {
  std::optional<Json> def;
  std::vector<std::string> errors;
};
[[nodiscard]] ParsedReportDefinition parseReportDefinition(std::string_view text);

/// Why a query block's SQL is refused (placeholders written as {name}, not a single SELECT or WITH,
/// a writing word), or nothing.
[[nodiscard]] std::optional<std::string> checkReportSql(std::string_view sql);

/// The built-in definitions by code ("report:day", "report:product", "report:predictions"), in their
/// own key order.
[[nodiscard]] const std::vector<std::pair<std::string, OrderedJson>>& builtInReports();

/// The stored text of a built-in: its JSON two-space indented, letters as they are.
[[nodiscard]] std::string builtInReportText(const OrderedJson& definition);

/// Adds the built-ins to a program that keeps sugar and food and never had reports, or refreshes the
/// untouched ones; never brings back a report the person deleted. True when they were added. One
/// write transaction.
bool seedReports(Repository& repo);

/// The program's reports: {code, def (null when it has errors), errors, revisions, updated_at}.
[[nodiscard]] Json listReports(const Repository& repo);

}  // namespace velun
