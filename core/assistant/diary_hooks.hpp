#pragma once

#include "core/assistant/chat_turn.hpp"

namespace velun {

/// The tools' hooks of the diary: goal remarks after records are written.
[[nodiscard]] ToolHooks diaryToolHooks();

/// What every turn of the diary carries beyond the journal: the goals block and the tools' hooks. One
/// place, so the chat, the queue and the local API parse replies alike.
[[nodiscard]] TurnHooks diaryTurnHooks();

}  // namespace velun
