#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/assistant/chat_request.hpp"
#include "core/assistant/turn_context.hpp"
#include "core/storage/repository.hpp"

namespace velun {

class CancelToken;

/// How a running turn reports itself while it works.
struct TurnCallbacks {
  std::function<void(const std::string& answer)> onText;  // the answer so far, markup removed
  std::function<void(const Json& progress)> onTool;       // {round, id, name, state: "start" | "done", failed}
  std::function<void(const Rows& saved)> onSaved;         // every record written or fixed so far
  const CancelToken* cancel = nullptr;
};

/// What later subsystems add to a turn: the tools' reminders and goals, the context's blocks, components.
struct TurnHooks {
  ToolHooks tools;
  TurnContextInput context;
  std::function<std::string(const Repository&)> componentsText;
};

/// The model answered with nothing usable (a refusal, all of its length spent on thinking, an empty
/// message, or tool calls to the last round).
class EmptyAnswerError : public UserError {
 public:
  using UserError::UserError;
};

/// The most rounds one turn may take; a model still calling tools after the last one fails the turn.
inline constexpr int kTurnRounds = 6;
/// The most tool calls run from one answer, and from one turn; the calls past them are answered as
/// refused without running, so no answer can write without bound.
inline constexpr size_t kToolCallsPerRound = 32;
inline constexpr int kToolCallsPerTurn = 64;

/// One turn: the model is asked with the context and the tools, its calls run against the journal and
/// their results go back, for up to six rounds; the answer is stored. Yields the result of the turn.
/// Throws EmptyAnswerError, ModelRequestError or UserError; what the tools wrote before stays.
Json runTurn(Repository& repo, const TurnInput& input, const TurnCallbacks& callbacks = {},
             const TurnHooks& hooks = {});

}  // namespace velun
