#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

// The chat's own model choice, apart from the default of the settings screen. `chat_model` holds it
// (empty = the default); `chat_models_recent` keeps the latest choices as a JSON array of ids, newest first.

/// Most entries the menu lists at once; a query narrows the rest down.
inline constexpr size_t kChatMenuLimit = 80;
/// Most recent choices kept.
inline constexpr size_t kChatRecentLimit = 6;

/// The model menu for a query (matched on id and name, any case): {title, placeholder, defaultLabel,
/// defaultId, defaultCurrent, recent? (blank query only), allLabel, models, empty? (nothing cached)}.
/// An entry: {id, name, photo, tag?, detail?, current}.
[[nodiscard]] Json chatModelMenu(const Repository& repo, std::string_view query);

/// Makes `id` the chat's model (blank or the default id = follow the default) and puts it first among
/// the recent ones. Returns the line to show.
std::string chooseChatModel(Repository& repo, std::string_view id);

/// The short model name under the composer: {label, custom, title?}.
[[nodiscard]] Json chatModelChip(const Repository& repo);

}  // namespace velun
