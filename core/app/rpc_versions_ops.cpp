// Operations of the versions screen and the rules screens: hypotheses with their evidence and
// predictions, and the application and personal rules.
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/journal/evidence.hpp"
#include "core/journal/hypotheses.hpp"
#include "core/journal/rules.hpp"
#include "core/journal/versions_panel.hpp"
#include "core/journal/versions_view.hpp"

namespace velun {
namespace {

// Versions ------------------------------------------------------------------------------------

Json versions(RpcContext& ctx, const Json&) { return versionsView(ctx.app.repo()); }

// Reads only, like the view above, so the data revision stays as it is.
Json panel(RpcContext& ctx, const Json&) { return versionsPanel(ctx.app.repo()); }

Json hypothesis(RpcContext& ctx, const Json& args) { return hypothesisDetail(ctx.app.repo(), textArg(args, "id")); }

// The form takes the arguments whole, so the fields declared for saveHypothesis in the table below
// are its input. A new form field has to be declared there too.
Json saveHypothesisOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  saveHypothesisForm(repo, args);
  // Comes after the write, here and in the other writing operations: a save that throws leaves the
  // revision alone.
  ctx.app.bumpDataRev();
  return nullptr;
}

Json addHypothesis(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // Only the title comes from the page. The new id goes back to it, so it can address the
  // hypothesis in later calls.
  const std::string id = addHypothesisByHand(repo, textArg(args, "title"));
  ctx.app.bumpDataRev();
  return Json{{"id", id}};
}

Json pinHypothesisOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string id = textArg(args, "id");
  // The id may be a prefix, but not one under four characters: "ab1" is refused without a lookup,
  // while "ab12" is searched for.
  auto found = id.size() >= 4 ? findHypothesisByPrefix(repo, id) : std::nullopt;
  if (!found) throw UserError("Версии [" + shortId(id) + "] нет.");
  // Pins by the full id of the row that was found, since the argument may be just its beginning.
  pinHypothesis(repo, (*found)["id"].get<std::string>(), boolArg(args, "pinned"));
  ctx.app.bumpDataRev();
  return nullptr;
}

Json unlinkEvidenceOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The id alone does not tell whose link it is, so the join to hypotheses checks the profile
  // before anything is changed.
  const std::string id = textArg(args, "id");
  // A link of this program's hypotheses only.
  const Json known = repo.db().scalar(
      "SELECT count(*) FROM evidence v JOIN hypotheses h ON h.id = v.hypothesis_id "
      "WHERE v.id = ? AND v.deleted = 0 AND h.profile_id = ?",
      {id, repo.profileId()});
  // The count is 0 for an unknown id, a link already deleted and a link of another profile; all
  // three get the same answer.
  if (known != 1) throw UserError("связи нет");
  unlinkEvidence(repo, id);
  ctx.app.bumpDataRev();
  return nullptr;
}

// Rules ---------------------------------------------------------------------------------------

Json appRules(RpcContext& ctx, const Json&) {
  Json rules = Json::array();
  for (const Row& rule : effectiveAppRules(ctx.app.repo())) {
    // Copies three fields by name, so other columns of the row do not reach the page. `builtin` is
    // sent for application rules and not for personal ones.
    rules.push_back({{"id", rule["id"]}, {"text", rule["text"]}, {"builtin", rule["builtin"]}});
  }
  return rules;
}

// Shared by both kinds of rule. Trimming comes before the check, so a text of spaces is refused
// and stored rules have no blank edges.
std::string ruleText(const Json& args) {
  std::string text = trim(textArg(args, "text"));
  if (text.empty()) throw UserError("Правило пустое.");
  return text;
}

Json addAppRule(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The last argument is the kind of the rule; addPersonalRule differs from this operation in that
  // word alone.
  const std::string id = addRule(repo, ruleText(args), "app");
  ctx.app.bumpDataRev();
  return Json{{"id", id}};
}

Json personalRules(RpcContext& ctx, const Json&) {
  Json rules = Json::array();
  for (const Row& rule : listRules(ctx.app.repo(), "personal")) rules.push_back({{"id", rule["id"]}, {"text", rule["text"]}});
  return rules;
}

Json addPersonalRule(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string id = addRule(repo, ruleText(args), "personal");
  ctx.app.bumpDataRev();
  return Json{{"id", id}};
}

// Serves both deleteAppRule and deletePersonalRule, which pass nothing but the id.
Json deleteRuleOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  deleteRule(repo, textArg(args, "id"));
  ctx.app.bumpDataRev();
  return nullptr;
}

}  // namespace

std::vector<RpcOperation> versionsOperations() {
  // The first column is the name the page calls, which often differs from the function's, as in
  // "versionsView" and versions. Renaming a function is free; renaming an entry breaks its
  // callers.
  return {
      {"versionsView", versions},
      {"versionsPanel", panel},
      {"hypothesisDetail", hypothesis, {arg("id", ArgKind::Id)}},
      {"saveHypothesis", saveHypothesisOp,
       {arg("id", ArgKind::Id), arg("status", ArgKind::Text, 20), opt("basis", ArgKind::Text),
        opt("details", ArgKind::Text), opt("closed_reason", ArgKind::Text)}},
      {"addHypothesis", addHypothesis, {arg("title", ArgKind::Text)}},
      {"pinHypothesis", pinHypothesisOp, {arg("id", ArgKind::Id), arg("pinned", ArgKind::Bool)}},
      {"unlinkEvidence", unlinkEvidenceOp, {arg("id", ArgKind::Id)}},
      {"appRules", appRules},
      {"addAppRule", addAppRule, {arg("text", ArgKind::Text)}},
      {"deleteAppRule", deleteRuleOp, {arg("id", ArgKind::Id)}},
      {"personalRules", personalRules},
      {"addPersonalRule", addPersonalRule, {arg("text", ArgKind::Text)}},
      {"deletePersonalRule", deleteRuleOp, {arg("id", ArgKind::Id)}},
  };
}

}  // namespace velun
