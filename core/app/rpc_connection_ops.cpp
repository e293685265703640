/*
 * Serves the AI connection's settings screen: showing, saving and testing the form, loading the
 * provider's models and dropping a shared connection. Saving and testing read the same arguments
 * through formArgs, but a test leaves the stored settings and revisions alone. Handlers that
 * change the connection write first, then bump `connRev` and ask for a sync, and answer with a
 * view read back from the repository.
 */
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/assistant/connection_form.hpp"
#include "core/assistant/managed_connection.hpp"
#include "core/assistant/model_list.hpp"

namespace velun {
namespace {

// What the connection form sends; addresses, keys and model names are short.
const std::vector<ArgDecl> kFormArgs = {
    opt("protocol", ArgKind::Text, 20).as("AiProtocol"), opt("baseUrl", ArgKind::Text, 2000),
    opt("key", ArgKind::Text, 2000),                     opt("clearKey", ArgKind::Bool),
    opt("model", ArgKind::Text, 500),                    opt("reasoning", ArgKind::Text, 50).as("Reasoning"),
    opt("share", ArgKind::Bool)};

// Gives each missing argument a default, so the form is complete whatever the page leaves out. A
// missing key becomes an empty one, which keeps the stored key unless `clearKey` is set. The names
// read here must match those in kFormArgs.
ConnectionForm formArgs(const Json& args) {
  ConnectionForm form;
  form.protocol = optionalTextArg(args, "protocol").value_or("openai");
  form.baseUrl = optionalTextArg(args, "baseUrl").value_or("");
  form.key = optionalTextArg(args, "key").value_or("");
  form.clearKey = flagArg(args, "clearKey", false);
  form.model = optionalTextArg(args, "model").value_or("");
  form.reasoning = optionalTextArg(args, "reasoning").value_or("");
  form.share = flagArg(args, "share", false);
  return form;
}

Json aiSettings(RpcContext& ctx, const Json&) { return connectionFormView(ctx.app.repo()); }

Json saveAiSettings(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // If saving throws, nothing below runs: no revision changes and the waiting replies are not
  // tried. The queue is told only after the save, so its retry finds the new connection.
  saveConnectionForm(repo, formArgs(args));
  ctx.app.state().bump("connRev");
  ctx.app.replyQueue().connectionChanged();
  // The sharing choice, either way, changes what the other devices of the group hold.
  ctx.app.syncSoon();
  // Read back from the repository instead of echoing the form, so the page sees what was stored,
  // with the key reduced to its mask.
  return connectionFormView(repo);
}

// Waits for the provider without any database lock; only the cache write at the end takes one.
Json loadModelList(RpcContext& ctx, const Json&) {
  Repository repo = ctx.app.repo();
  Json models = fetchModelList(repo);
  // Captions are added to this local list after the fetch, so they go out with the answer. An
  // empty list skips the loop and reports 0 models.
  for (Json& entry : models) entry["label"] = modelOptionLabel(entry);
  ctx.app.state().bump("connRev");
  return Json{{"models", models}, {"text", "Загружено моделей для чата: " + std::to_string(models.size())}};
}

Json checkAiConnection(RpcContext& ctx, const Json& args) {
  const ConnectionForm form = formArgs(args);
  AiConnection connection;
  try {
    // A form that cannot make a connection is an expected outcome of a test, so its UserError
    // becomes an answer with `ok` false and not a failed operation. Only this step is inside the
    // try; exceptions from the check itself pass through.
    connection = formConnection(ctx.app.repo(), form);
  } catch (const UserError& error) {
    return Json{{"ok", false}, {"text", std::string("Не работает: ") + error.what()}};
  }
  // Uses the connection just built from the form, so the user can try settings before saving them.
  // Nothing is bumped, since nothing has changed.
  const ConnectionCheck check = checkConnection(connection, form.model);
  return Json{{"ok", check.ok}, {"text", check.text}};
}

Json clearManagedConnection(RpcContext& ctx, const Json&) {
  Repository repo = ctx.app.repo();
  // Clears under the owner's name that managed() reported, and only when there is one; the order
  // of the condition keeps the empty optional from being read. The bump and the sync follow only a
  // clear that reports success. Otherwise the current view is returned as it is, so a repeated
  // call does no harm.
  if (auto by = managed(repo); by && clearConnection(repo, (*by)["by"].get<std::string>())) {
    ctx.app.state().bump("connRev");
    ctx.app.syncSoon();
  }
  return connectionFormView(repo);
}

}  // namespace

std::vector<RpcShape> connectionShapes() {
  return {
      {"AiProtocol", "'openai' | 'anthropic'"},
      {"Reasoning", "'' | 'low' | 'medium' | 'high'"},
      {"ModelEntry", "{ id: string; name: string; photo: boolean; in: number | null; out: number | null; context: number | null; label: string }",
       "A model of the provider's list, with the caption the core made for menus."},
      {"ProviderPreset", "{ id: string; name: string; protocol: AiProtocol; base_url: string; model?: string }",
       "A ready-made connection a component offers."},
      {"ConnectionView", R"({
        protocol: AiProtocol; baseUrl: string; keySet: boolean; keyMask: string; model: string; reasoning: Reasoning
        share: boolean; managed: { by: string; label: string } | null; presets: ProviderPreset[]; models: ModelEntry[]
        placeholders: { openai: string; anthropic: string }
      })", "What the settings screen shows. The key itself never comes: only whether one is stored and its mask."},
      {"ConnectionForm", R"({
        protocol: AiProtocol; baseUrl: string; key: string; clearKey: boolean; model: string; reasoning: Reasoning
        share: boolean
      })", "What the screen sends back; an empty key keeps the stored one unless `clearKey` is set."},
  };
}

// kFormArgs is given to both the save and the check, so a new form field needs to be declared
// there only once, and then read in formArgs.
std::vector<RpcOperation> connectionOperations() {
  return {
      {"aiSettings", aiSettings, {}, reads("ConnectionView")},
      {"saveAiSettings", saveAiSettings, kFormArgs,
       writes("ConnectionView", "connRev, sync", "waiting replies are tried again with the new connection")},
      {"loadModelList", loadModelList, {},
       writes("{ models: ModelEntry[]; text: string }", "connRev",
              "asks the provider (no database lock while it waits) and caches the list")},
      {"checkAiConnection", checkAiConnection, kFormArgs,
       writes("{ ok: boolean; text: string }", "", "one small request with the form as typed, saved or not")},
      {"clearManagedConnection", clearManagedConnection, {},
       writes("ConnectionView", "connRev, sync", "forgets a connection another device shared")},
  };
}

}  // namespace velun
