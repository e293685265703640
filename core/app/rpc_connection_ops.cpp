/*
 * Lets the page view, save, test and clear the AI connection and load the provider's models.
 * Saving and checking share one set of declarations and one reader, formArgs, so a form is tested
 * in the same shape in which it would be saved. Operations that change the connection or the model
 * list bump connRev.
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
    opt("protocol", ArgKind::Text, 20), opt("baseUrl", ArgKind::Text, 2000), opt("key", ArgKind::Text, 2000),
    opt("clearKey", ArgKind::Bool),     opt("model", ArgKind::Text, 500),    opt("reasoning", ArgKind::Text, 50),
    opt("share", ArgKind::Bool)};

// Turns absent or null fields into definite values: the protocol falls back to "openai", other
// texts to empty and flags to false. An empty text therefore looks the same as a missing one to
// the functions that receive the form.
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
  saveConnectionForm(repo, formArgs(args));
  ctx.app.state().bump("connRev");
  // Comes after the save, so the queue reacts to the stored connection.
  ctx.app.replyQueue().connectionChanged();
  // The sharing choice, either way, changes what the other devices of the group hold.
  ctx.app.syncSoon();
  return connectionFormView(repo);
}

// Waits for the provider without any database lock; only the cache write at the end takes one.
Json loadModelList(RpcContext& ctx, const Json&) {
  Repository repo = ctx.app.repo();
  Json models = fetchModelList(repo);
  // Labels are added to this local list, for the answer.
  for (Json& entry : models) entry["label"] = modelOptionLabel(entry);
  ctx.app.state().bump("connRev");
  return Json{{"models", models}, {"text", "Загружено моделей для чата: " + std::to_string(models.size())}};
}

Json checkAiConnection(RpcContext& ctx, const Json& args) {
  const ConnectionForm form = formArgs(args);
  AiConnection connection;
  // An incomplete or wrong form is a result of the check, not a failed call, so its refusal
  // becomes ok = false with the reason. The request to the provider stands outside the try; what
  // it throws goes to callRpc.
  try {
    connection = formConnection(ctx.app.repo(), form);
  } catch (const UserError& error) {
    return Json{{"ok", false}, {"text", std::string("Не работает: ") + error.what()}};
  }
  const ConnectionCheck check = checkConnection(connection, form.model);
  return Json{{"ok", check.ok}, {"text", check.text}};
}

Json clearManagedConnection(RpcContext& ctx, const Json&) {
  Repository repo = ctx.app.repo();
  // Revision and sync follow only when there is a managed connection and clearConnection reports
  // success; otherwise the unchanged view is returned.
  if (auto by = managed(repo); by && clearConnection(repo, (*by)["by"].get<std::string>())) {
    ctx.app.state().bump("connRev");
    ctx.app.syncSoon();
  }
  return connectionFormView(repo);
}

}  // namespace

std::vector<RpcOperation> connectionOperations() {
  return {
      {"aiSettings", aiSettings},
      {"saveAiSettings", saveAiSettings, kFormArgs},
      {"loadModelList", loadModelList},
      {"checkAiConnection", checkAiConnection, kFormArgs},
      {"clearManagedConnection", clearManagedConnection},
  };
}

}  // namespace velun
