/*
 * Writes one chat message row, stamped by the repository, with absent options stored as null.
 */
#include "core/assistant/chat_messages.hpp"

#include "core/common/ids.hpp"

namespace velun {
namespace {

Json optionOf(const Json& options, const char* key) {
  return options.is_object() && options.contains(key) ? options[key] : Json();
}

}  // namespace

std::string addMessage(Repository& repo, std::string_view role, std::string_view text, const Json& options) {
  const std::string id = newId();
  const Stamp stamp = repo.sync();
  // A time given as text wins; otherwise the message takes the stamp's own time.
  const Json at = optionOf(options, "at").is_string() ? optionOf(options, "at") : Json(stamp.updated_at);
  Json usage = optionOf(options, "usage");
  // The column holds JSON as text, so {"kind": "reset"} is dumped first.
  if (usage.is_object() || usage.is_array()) usage = usage.dump();
  // storeReply calls this inside its own transaction, so transaction() has to allow nesting.
  repo.db().transaction([&] {
    repo.db().execute(
        "INSERT INTO messages (id, role, text, at, model, cost, usage, updated_at, device_id, profile_id, parse_status) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, role, text, at, optionOf(options, "model"), optionOf(options, "cost"), usage, stamp.updated_at,
         stamp.device_id, repo.profileId(), optionOf(options, "parse_status")});
    repo.markTest("messages", id);
  });
  return id;
}

}  // namespace velun
