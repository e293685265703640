#include "core/assistant/tools/tool_memo.hpp"

#include "core/common/crypto.hpp"
#include "core/common/json_read.hpp"

namespace velun {
namespace {

// The same call is the same name with the same arguments: the model names its calls anew on every
// run (and calls written as text are numbered per round), so the call id alone cannot tell a repeat.
std::string callKey(std::string_view name, const Json& args) {
  return base64Encode(sha256(std::string(name) + "\n" + dumpJson(args)));
}

long long totalChanges(Database& db) { return db.scalar("SELECT total_changes()").get<long long>(); }

Json messagesOfTurn(const ToolContext& context) {
  Json ids = Json::array({context.anchorMessage});
  for (const QueuedReply& reply : context.queue) ids.push_back(reply.id);
  return ids;
}

}  // namespace

ToolResult writeOnce(std::string_view call_id, std::string_view name, const Json& args, ToolContext& context,
                     const std::function<ToolResult()>& run, bool& replayed) {
  replayed = false;
  Database& db = context.repo.db();
  // A call's rows and the note that it ran land together: a process killed in between leaves neither.
  return db.transaction([&] {
    if (context.anchorMessage.empty()) return run();
    const std::string key = callKey(name, args);
    const Json kept = db.scalar(
        "SELECT result FROM tool_results WHERE call_key = ? AND message_id IN (SELECT value FROM json_each(?)) LIMIT 1",
        {key, dumpJson(messagesOfTurn(context))});
    if (kept.is_string()) {
      const Json stored = parseJsonOr(kept.get<std::string>(), Json::object());
      replayed = true;
      return ToolResult{stored.value("content", ""), stored.value("failed", false), stored.value("extra", Json::object())};
    }
    const long long before = totalChanges(db);
    ToolResult result = run();
    if (totalChanges(db) != before) {
      db.execute(
          "INSERT OR REPLACE INTO tool_results (message_id, call_key, name, call_id, result, at) VALUES (?, ?, ?, ?, ?, ?)",
          {context.anchorMessage, key, name, call_id,
           dumpJson({{"content", result.content}, {"failed", result.failed}, {"extra", result.extra}}),
           context.repo.nowIso()});
    }
    return result;
  });
}

void forgetSettledToolResults(Repository& repo) {
  repo.db().execute(
      "DELETE FROM tool_results WHERE message_id NOT IN "
      "(SELECT id FROM messages WHERE deleted = 0 AND parse_status IN ('pending', 'deferred'))");
}

}  // namespace velun
