#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/assistant/tools/tool_context.hpp"
#include "core/common/clock.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// What a turn adds to the state the database holds; empty functions add no block.
struct TurnContextInput {
  std::optional<TimePoint> earliest;             // the journal reaches back at least this far
  std::optional<std::string> compactSummary;     // the conversation so far, when it was compressed
  std::function<std::string(const Repository&, TimePoint)> goalsBlock;
  const Rows* types = nullptr;  // the program's types with proposed ones, when the caller has read them
};

/// The journal the model sees: records from 24 hours before `now` (or from an earlier `earliest`)
/// to a minute after it, one line each, oldest first. Test records only in test mode.
[[nodiscard]] std::vector<std::string> journalForContext(const Repository& repo, TimePoint now,
                                                         std::optional<TimePoint> earliest = {},
                                                         const Rows* types = nullptr);

/// Where the journal must start when queued replies are parsed: six hours before the oldest of them,
/// so what was said then still has its records in view. Nothing for an empty queue.
[[nodiscard]] std::optional<TimePoint> journalStartForQueue(const std::vector<QueuedReply>& queue);

/// The live state ahead of the user's words: compressed summary, measures, hypotheses, open
/// predictions, goals, reminders; each block only when it has something, joined by line feeds.
[[nodiscard]] std::string stateBlocks(const Repository& repo, TimePoint now, const TurnContextInput& in);

/// The user message of a turn up to the words: test-mode line, the clock, the journal and the state
/// blocks. The caller appends a blank line and the words.
[[nodiscard]] std::string turnPrefix(const Repository& repo, TimePoint now, const TurnContextInput& in);

}  // namespace velun
