#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/clock.hpp"
#include "core/common/errors.hpp"
#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

class CancelToken;

/// A reply that waited for the assistant and is parsed in this turn.
struct QueuedReply {
  std::string id;
  std::string text;
  std::string at;  // local ISO time of the reply
};

/// A file sent with the turn.
struct TurnAttachment {
  std::string id;
  std::string mime;
  std::string title;
  std::string data;  // data URL
};

/// Where subsystems built later join the tools (goals); empty hooks add nothing.
struct ToolHooks {
  // Goal remarks for the types (ids) just written ("«title»: reason. progress").
  std::function<std::vector<std::string>(Repository&, const std::vector<std::string>& type_ids, TimePoint now)>
      goalNudges;
};

/// What a tool knows of the call: the program, the user's words, the message rows attach to, the time.
struct ToolContext {
  Repository repo;
  std::string quoteText;      // the words every quote is checked against
  std::string anchorMessage;  // id of the message rows attach to; '' when none
  TimePoint now;
  // Replies parsed in this turn (oldest first) and the new reply's text ('' when there is none):
  // a quote from a queued reply attaches its record to that reply and counts time from it.
  std::vector<QueuedReply> queue;
  std::optional<std::string> newText;
  std::vector<TurnAttachment> attachments;
  int scansSaved = 0;       // save_scan calls done in this turn: picks the next attachment
  bool searched = false;    // the turn has searched the internet
  bool importing = false;   // history import from outside: quotes against the source, `at` required
  ToolHooks hooks;
  const CancelToken* cancel = nullptr;  // the turn's: a search stops with it
};

/// Marks what a call's result asks of the turn beyond `failed`.
inline constexpr const char* kNeedsAnswer = "needsAnswer";
/// Marks a result that failed inside the diary rather than on its arguments (an outside caller hears 500).
inline constexpr const char* kToolFault = "fault";

}  // namespace velun
