#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// Stores a chat message of the program in use ({at, model, cost, usage, parse_status} optional);
/// marked as test in test mode. Yields its id.
std::string addMessage(Repository& repo, std::string_view role, std::string_view text, const Json& options = Json::object());

}  // namespace velun
