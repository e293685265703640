#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// How many rows the log keeps, over all programs.
inline constexpr int kStreamLogRows = 300;

/// Stores one exchange {message_id, round, model, request, raw, text, tool_calls, finish, usage, ms,
/// error, note}; objects are stored as JSON text. Only the newest rows stay. Yields its id.
std::string addStreamLog(Repository& repo, const Json& entry);

/// Rows of the program in use, newest first: the short columns, the first 300 characters of the text,
/// the lengths of the answer and the request, and the text of the reply the row belongs to.
[[nodiscard]] Rows listStreamLog(const Repository& repo, int limit = 50);

/// Rows whose id starts with `id`; or, with an empty id, all rows of a message by round.
[[nodiscard]] Rows getStreamLog(const Repository& repo, std::string_view id, std::string_view message_id = "");

/// A request with every long data URL cut to its first 40 characters and its length,
/// so a turn with photos does not keep them twice.
[[nodiscard]] Json shortenedRequest(const Json& request);
[[nodiscard]] OrderedJson shortenedRequest(const OrderedJson& request);

/// addStreamLog for the chat and the search: shortens the request, joins raw lines, and never
/// disturbs its caller.
void writeStreamLog(Repository& repo, Json entry) noexcept;

/// The whole log of the program in time order, as the saved file holds it.
[[nodiscard]] std::string streamLogFileText(const Repository& repo);

/// "лог-ии-YYYY-MM-DD-HH-MM.json" from the UTC time.
[[nodiscard]] std::string streamLogFileName(TimePoint now);

}  // namespace velun
