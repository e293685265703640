#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// Links a record to a hypothesis as evidence "for" or "against"; a second link of the pair takes the
/// new role and note. Yields the link id. Any other role: "role: for | against".
std::string linkEvidence(Repository& repo, std::string_view hypothesis_id, std::string_view event_id,
                         std::string_view role, const Json& note = nullptr);

/// The hypothesis's links with the record's time, value, data, quote, amount, test flag, type and item names.
[[nodiscard]] Rows listEvidence(const Repository& repo, std::string_view hypothesis_id, bool with_test = false);

void unlinkEvidence(Repository& repo, std::string_view link_id);

}  // namespace velun
