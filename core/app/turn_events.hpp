#pragma once

#include "core/assistant/chat_turn.hpp"

namespace velun {

class AppCore;

/// Callbacks that tell the page how a turn goes: changes of the answer and tool progress as `chat` events,
/// chips of the records written so far, and a data revision after each write.
[[nodiscard]] TurnCallbacks pageTurnCallbacks(AppCore& app);

}  // namespace velun
