/*
 * Serves the chat's model menu: listing models, refreshing the provider's list, choosing a model
 * and showing the current one. Each handler goes through the repository, and refresh and choose
 * also announce their change once the work is done. The two functions at the end declare the
 * answer shapes and the operation table, whose entries point at these handlers.
 */
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/assistant/chat_model_menu.hpp"
#include "core/assistant/model_list.hpp"

namespace velun {
namespace {

// A missing query becomes an empty string, which asks for the unfiltered menu, the one that may
// carry `recent`.
std::string queryArg(const Json& args) { return optionalTextArg(args, "query").value_or(""); }

Json menu(RpcContext& ctx, const Json& args) { return chatModelMenu(ctx.app.repo(), queryArg(args)); }

// Waits for the provider without any database lock; the settings screen shows the same cached list.
Json refresh(RpcContext& ctx, const Json& args) {
  // The fetched list itself is dropped because the menu is built from the repository afterwards.
  // If the fetch throws, neither the bump nor the menu is reached.
  Repository repo = ctx.app.repo();
  (void)fetchModelList(repo);
  ctx.app.state().bump("connRev");
  return chatModelMenu(repo, queryArg(args));
}

Json choose(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // A missing id is passed on as a blank one, so both go back to the default model. The chip is
  // built after the choice, so the answer already shows the new model.
  const std::string info = chooseChatModel(repo, optionalTextArg(args, "id").value_or(""));
  ctx.app.bumpDataRev();
  return Json{{"info", info}, {"chip", chatModelChip(repo)}};
}

Json chip(RpcContext& ctx, const Json&) { return chatModelChip(ctx.app.repo()); }

}  // namespace

std::vector<RpcShape> chatModelShapes() {
  return {
      {"ModelMenuEntry", "{ id: string; name: string; photo: boolean; tag?: string; detail?: string; current: boolean }",
       "A model as the menu lists it; the core writes the tag and the price line."},
      {"ModelMenu", R"({
        title: string; placeholder: string; defaultLabel: string; defaultId: string; defaultCurrent: boolean
        recent?: ModelMenuEntry[]; allLabel: string; models: ModelMenuEntry[]; empty?: string
      })", "The chat's model menu for one query. `recent` comes only without a query, `empty` only while no list is cached."},
      {"ModelChipView", "{ label: string; custom: boolean; title?: string }",
       "The short model name under the composer; `custom` when the chat chose a model of its own."},
      {"ModelChoice", "{ info: string; chip: ModelChipView }"},
  };
}

// The names after `writes` are declared by hand, so keep them in step with what the handler bumps:
// `connRev` in refresh, `dataRev` in choose.
std::vector<RpcOperation> chatModelOperations() {
  return {
      {"chatModelMenu", menu, {opt("query", ArgKind::Text, 500)},
       reads("ModelMenu", "at most 80 `models`, `allLabel` counts every match")},
      {"refreshChatModels", refresh, {opt("query", ArgKind::Text, 500)},
       writes("ModelMenu", "connRev",
              "Asks the provider for its list first (no database lock while it waits); slow, and fails with the "
              "provider's refusal")},
      {"chooseChatModel", choose, {opt("id", ArgKind::Text, 500)},
       writes("ModelChoice", "dataRev", "A blank id follows the default model again")},
      {"chatModelChip", chip, {}, reads("ModelChipView")},
  };
}

}  // namespace velun
