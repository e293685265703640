#pragma once

#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

class CancelToken;

/// The provider's models fit for the chat, sorted by name, each {id, name, photo, in, out, context};
/// also stored as the cache for the current address. Needs a set-up connection. Holds no database
/// lock while it waits for the network.
[[nodiscard]] Json fetchModelList(Repository& repo, const CancelToken* cancel = nullptr);

/// The cached list when it was loaded for the current `ai_base_url`, else an empty list.
[[nodiscard]] Json cachedModelList(const Repository& repo);

/// The prices of a model: "{in} / {out} ₽ за 1М" ("—" for a missing one), empty when neither is known.
[[nodiscard]] std::string modelPriceText(const Json& entry);

/// How a model is offered in a menu: "{name} · {in} / {out} ₽ за 1М", the name alone without prices.
[[nodiscard]] std::string modelOptionLabel(const Json& entry);

}  // namespace velun
