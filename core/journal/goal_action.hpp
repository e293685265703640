#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/clock.hpp"
#include "core/journal/goals.hpp"

namespace velun {

struct GoalActionOptions {
  TimePoint now;
  std::string by = "ai";  // "ai" adds only with a quote of the person's words; "user" is the screen
};

struct GoalActionResult {
  std::string content;
  bool failed = false;
  std::optional<Goal> goal;
};

/// The one way goals change: add, propose, update, accept, drop, achieved, delete. `args` as the
/// assistant's tool gives them ({action, id, title, kind, type, field, item, op, target, due, start,
/// parent, note, quote}); `quote_text` is what an assistant's "add" must quote. Refusals change nothing.
GoalActionResult goalAction(Repository& repo, const Json& args, std::string_view quote_text,
                            const GoalActionOptions& options);

}  // namespace velun
