#pragma once

#include <string>

namespace velun {

/// The Russian reason for a request that got no answer, from libcurl's result code: what sync, the AI
/// connection and the update check show. Never libcurl's English.
[[nodiscard]] std::string networkFailureText(int curl_code);

}  // namespace velun
