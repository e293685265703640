#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/assistant/tools/tool_context.hpp"
#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

struct TurnContextInput;

/// What a turn is about: the new reply (if any) and the waiting replies it parses too.
struct TurnInput {
  std::optional<std::string> text;  // the new reply's text; none when only the queue is parsed
  std::string userId;               // the new reply's id, '' when there is none
  bool hasFiles = false;            // the new reply carries attachments
  Rows queue;                       // waiting replies, oldest first
};

/// The first request of a turn and what the tools check against.
struct TurnRequest {
  OrderedJson body;
  std::string model;
  std::string quoteText;
  std::string anchor;
  std::vector<QueuedReply> queue;
  std::vector<TurnAttachment> attachments;
};

/// The words of the user message after the state blocks: the reply, or the waiting replies and the new one.
[[nodiscard]] std::string turnWords(const TurnInput& input);

/// Builds the request of a turn's first round from the database: system prompt, the session's history,
/// the state and the words, the attachments, the tool catalogue.
[[nodiscard]] TurnRequest assembleTurnRequest(const Repository& repo, const TurnInput& input, TimePoint now,
                                              const TurnContextInput& context, const std::string& components_text);

}  // namespace velun
