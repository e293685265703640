/*
 * Offers the chat's model menu to the page: handlers read an optional query or id from the checked
 * arguments, work on the app's repository and answer with a menu or a chip. A refresh fetches the
 * provider's list before it builds the menu; a choice moves the data revision.
 */
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/assistant/chat_model_menu.hpp"
#include "core/assistant/model_list.hpp"

namespace velun {
namespace {

std::string queryArg(const Json& args) { return optionalTextArg(args, "query").value_or(""); }

Json menu(RpcContext& ctx, const Json& args) { return chatModelMenu(ctx.app.repo(), queryArg(args)); }

// Waits for the provider without any database lock; the settings screen shows the same cached list.
Json refresh(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  (void)fetchModelList(repo);
  ctx.app.state().bump("connRev");
  return chatModelMenu(repo, queryArg(args));
}

Json choose(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // A missing or null id goes on as empty text instead of being refused here.
  const std::string info = chooseChatModel(repo, optionalTextArg(args, "id").value_or(""));
  ctx.app.bumpDataRev();
  return Json{{"info", info}, {"chip", chatModelChip(repo)}};
}

Json chip(RpcContext& ctx, const Json&) { return chatModelChip(ctx.app.repo()); }

}  // namespace

std::vector<RpcOperation> chatModelOperations() {
  return {
      {"chatModelMenu", menu, {opt("query", ArgKind::Text, 500)}},
      {"refreshChatModels", refresh, {opt("query", ArgKind::Text, 500)}},
      {"chooseChatModel", choose, {opt("id", ArgKind::Text, 500)}},
      {"chatModelChip", chip},
  };
}

}  // namespace velun
