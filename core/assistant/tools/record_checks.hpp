#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assistant/tools/tool_context.hpp"

namespace velun {

// Checks shared by the tools that write and correct records from the user's words.

/// Why a record's quote does not hold: missing, or not among the user's words (the import source when
/// importing). Nothing when it holds.
[[nodiscard]] std::optional<std::string> quoteProblem(const ToolContext& ctx, std::string_view type_code,
                                                      std::string_view quote);

/// The `amount` argument: null when not given, else the number; a problem is added when it is none.
[[nodiscard]] Json amountArgument(const Json& args, std::vector<std::string>& problems);

/// The given field values, empty ones left out.
[[nodiscard]] Json givenFields(const Json& args);

/// The `assumed` argument as a list (empty when not given).
[[nodiscard]] Json assumedArgument(const Json& args);

/// The active type of the program with that code.
[[nodiscard]] std::optional<Row> activeType(const Rows& types, std::string_view code);

/// A written record read back the way the turn shows it: with `type_code`, `type_name` and `item_name`.
[[nodiscard]] Row writtenEvent(const Repository& repo, const std::string& id);

/// Problems of one record joined the way results list them.
[[nodiscard]] std::string joinProblems(const std::vector<std::string>& problems);

}  // namespace velun
