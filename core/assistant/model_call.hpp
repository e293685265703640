#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/assistant/model_reply.hpp"

namespace velun {

/// Every model call goes through here: the protocol of the connection, the max_tokens caps learned
/// from earlier refusals, and one repeat when the gateway names a lower limit. Blocks until the answer
/// ended; text and tool-call pieces reach the callbacks as they stream. Throws ModelRequestError.
[[nodiscard]] ModelReply callModel(const ModelCall& call);

/// The max_tokens cap learned for a model in this process, if any.
[[nodiscard]] std::optional<long long> maxTokensCap(std::string_view model);

/// The limit a refusal names ("max_tokens: 100000 > 64000" → 64000), if the text carries one.
[[nodiscard]] std::optional<long long> maxTokensLimitIn(const std::string& error_text);

}  // namespace velun
