#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/repository.hpp"

namespace velun {

/// Stores a chat message of the program in use ({at, model, cost, usage, parse_status} optional);
/// marked as test in test mode. Yields its id.
std::string addMessage(Repository& repo, std::string_view role, std::string_view text, const Json& options = Json::object());

/// The newest `limit` messages of all roles, oldest first (by time, then insertion).
[[nodiscard]] Rows listMessages(const Repository& repo, int limit = 50, bool with_test = true);

/// The latest session mark (usage parsed) and the newest `limit` user/assistant messages after it
/// (id, role, text, at and parse_status: what a turn and a summary read).
struct ChatHistory {
  std::optional<Row> mark;
  Rows messages;
};
[[nodiscard]] ChatHistory chatHistory(const Repository& repo, int limit = 20, bool with_test = true);

/// Replies waiting for the model, oldest first: `pending` ones (and `deferred` when asked),
/// only this device's when `own`; test replies only in test mode.
[[nodiscard]] Rows listPendingMessages(const Repository& repo, bool own = false, bool deferred = false);

/// Counts of the replies waiting for the model: {pending (all devices), own (this device's pending),
/// deferred}; test replies only in test mode.
[[nodiscard]] Json countPendingMessages(const Repository& repo);

/// Sets the parse status of replies. `done` also records when and by whom (`by`, else this device);
/// other statuses clear both. The device column keeps its author.
void setMessagesParse(Repository& repo, const std::vector<std::string>& ids, const Json& status,
                      const Json& error = nullptr, const Json& by = nullptr);

/// One message of the program by id.
[[nodiscard]] std::optional<Row> findMessage(const Repository& repo, std::string_view id);

/// {n, cost, since, kind, today}: messages and their cost since the latest mark, and today's cost.
[[nodiscard]] Json sessionStats(const Repository& repo);

/// Stores a file of a message: {mime, data, title, kind = "other", message_id}. Yields its id.
std::string addAttachment(Repository& repo, const Json& attachment);

/// {id, mime, title, data} of a message's files, in the order they were added.
[[nodiscard]] Rows attachmentsByMessage(const Repository& repo, std::string_view message_id);

void setAttachmentStatus(Repository& repo, std::string_view id, std::string_view status,
                         const Json& recognized = nullptr);

}  // namespace velun
