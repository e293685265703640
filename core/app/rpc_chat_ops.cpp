#include "core/app/downloads.hpp"
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/assistant/chat_messages.hpp"
#include "core/assistant/chat_reply.hpp"
#include "core/assistant/stream_log.hpp"
#include "core/assistant/stream_log_view.hpp"

namespace velun {
namespace {

// Holds the single assistant turn for the length of one operation.
class TurnClaim {
 public:
  explicit TurnClaim(AppCore& app) : app_(app) {
    if (!app_.beginAiTurn()) throw UserError("Разбираю отложенные — секунду.");
  }
  ~TurnClaim() { app_.endAiTurn(); }
  TurnClaim(const TurnClaim&) = delete;
  TurnClaim& operator=(const TurnClaim&) = delete;

 private:
  AppCore& app_;
};

TurnCallbacks pageCallbacks(AppCore& app) {
  TurnCallbacks callbacks;
  callbacks.onText = [&app](const std::string& answer) {
    app.state().publish({"chat", {{"kind", "text"}, {"text", answer}}});
  };
  callbacks.onTool = [&app](const Json& progress) {
    Json piece = progress;
    piece["kind"] = "tool";
    app.state().publish({"chat", piece});
  };
  callbacks.onSaved = [&app](const Rows&) { app.bumpDataRev(); };
  return callbacks;
}

Json sendChatReply(RpcContext& ctx, const Json& args) {
  TurnClaim claim(ctx.app);
  Repository repo = ctx.app.repo();
  ReplyInput reply;
  reply.text = optionalTextArg(args, "text").value_or("");
  if (args.contains("files") && args["files"].is_array()) reply.files = args["files"];
  try {
    auto result = sendReply(repo, reply, pageCallbacks(ctx.app));
    ctx.app.bumpDataRev();
    return result ? *result : Json();
  } catch (const QueuedReplyError& error) {
    ctx.app.bumpDataRev();
    throw UserError(error.chatText());
  }
}

Json chatMessages(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  const int limit = args.contains("limit") && args["limit"].is_number_integer() ? args["limit"].get<int>() : 50;
  return listMessages(repo, limit, repo.testMode());
}

Json newChatSession(RpcContext& ctx, const Json&) {
  Repository repo = ctx.app.repo();
  startNewSession(repo);
  ctx.app.bumpDataRev();
  return sessionStats(repo);
}

Json compactChat(RpcContext& ctx, const Json&) {
  TurnClaim claim(ctx.app);
  Repository repo = ctx.app.repo();
  Json result = compactConversation(repo);
  ctx.app.bumpDataRev();
  return result;
}

Json streamLog(RpcContext& ctx, const Json&) { return streamLogView(ctx.app.repo()); }

Json saveStreamLog(RpcContext& ctx, const Json&) {
  const Repository repo = ctx.app.repo();
  const auto path = saveReport(streamLogFileName(repo.now()), streamLogFileText(repo));
  return {{"path", path.string()}, {"text", "Сохранено: " + path.string()}};
}

}  // namespace

std::vector<RpcOperation> chatOperations() {
  return {
      {"sendChatReply", sendChatReply}, {"chatMessages", chatMessages}, {"newChatSession", newChatSession},
      {"compactChat", compactChat},     {"streamLog", streamLog},       {"saveStreamLog", saveStreamLog},
  };
}

}  // namespace velun
