#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// Whether a change may be made to a loaded type: nothing when it may, else the Russian reason.
/// Actions: add_field {code, name, kind, unit?, options?}, add_option {field_code, option},
/// hide_field and show_field {field_code}.
[[nodiscard]] std::optional<std::string> checkTypeChange(const Json& type, std::string_view action,
                                                         const Json& payload);

/// Stores a pending proposal {type_id, action, payload, reason, created_by = "ai"}; yields its id.
std::string proposeTypeChange(Repository& repo, const Json& proposal);

/// Proposals of the program with that status, oldest change first, each with `type_code`, `type_name`
/// and the payload parsed.
[[nodiscard]] Rows listTypeProposals(const Repository& repo, std::string_view status = "pending");

/// Accepts (applies to the type) or rejects a pending proposal. Nothing changes when it cannot be applied.
void decideTypeProposal(Repository& repo, std::string_view proposal_id, bool accept);

/// The person's own edit of a type in the editor: the same actions and checks as a proposal, applied at
/// once and kept as an accepted proposal by "user". Raises the check's reason and changes nothing then.
void applyTypeChange(Repository& repo, std::string_view type_id, std::string_view action, const Json& payload);

}  // namespace velun
