#pragma once

#include <optional>
#include <string>

#include "core/assistant/chat_turn.hpp"

namespace velun {

/// A turn that failed after the reply was stored: the reply waits, and `messageId` names it.
class QueuedReplyError : public UserError {
 public:
  QueuedReplyError(const std::string& message, std::string message_id, bool empty_answer)
      : UserError(message), messageId(std::move(message_id)), emptyAnswer(empty_answer) {}
  std::string messageId;     // '' when the turn had no new reply
  bool emptyAnswer = false;  // the model answered, with nothing usable

  /// What the chat says: the model's empty answer as it is, else why the assistant was not reached.
  [[nodiscard]] std::string chatText() const;
};

/// A reply from the chat: its text and files ({mime, title, data}), or a batch of waiting replies to
/// parse instead of this device's own.
struct ReplyInput {
  std::string text;
  Json files = Json::array();
  std::optional<Rows> batch;
};

/// Stores the reply as waiting, then parses it together with the waiting replies. Yields the turn's
/// result with `parsed`, or nothing when there was nothing to do. On failure every reply of the turn
/// waits again with the reason, and QueuedReplyError is thrown: the reply is never lost.
std::optional<Json> sendReply(Repository& repo, const ReplyInput& reply, const TurnCallbacks& callbacks = {},
                              const TurnHooks& hooks = {});

/// Stores a reply for a later parse without asking the model (`deferred`), with its files.
/// Yields the message id.
std::string deferReply(Repository& repo, const std::string& text, const Json& files);

/// Starts a new session: the model no longer sees the conversation before it.
void startNewSession(Repository& repo);

/// Asks the model to summarise the session and starts a new one with the summary: {summary, n, cost}.
Json compactConversation(Repository& repo, const CancelToken* cancel = nullptr);

}  // namespace velun
