#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// What the chat screen asks for.
struct ChatViewQuery {
  int limit = 100;
  bool showTest = false;  // the list's "показать"; test messages always show in test mode
};

/// Everything the chat screen shows, ready to render: the header, the empty hint, the input's
/// placeholders and commands, the session's costs, the test note and the messages by role with their
/// tags, attachments, record chips, destinations and the answer's safe HTML.
[[nodiscard]] Json chatView(Repository& repo, const ChatViewQuery& query);

/// Chips "✓ {text}" of records, for the turn that is still running.
[[nodiscard]] Json recordChips(const Repository& repo, const Rows& events);

/// A chip's text: cut to 46 characters and "…" when longer than 48.
[[nodiscard]] std::string chipText(std::string_view text);

/// Cards of the types the model proposed in a turn: {title, text, fields, proposal}.
[[nodiscard]] Json proposalCards(const Json& proposals);

/// "Сессия: {n} реплик, {cost}. Сегодня всего: {cost}."
[[nodiscard]] std::string costsText(const Repository& repo);

}  // namespace velun
