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

// Gives the chat's side panel its own, grouped form of the hypotheses, apart from the full
// screen's `versionsView`.
Json panel(RpcContext& ctx, const Json&) { return versionsPanel(ctx.app.repo()); }

Json hypothesis(RpcContext& ctx, const Json& args) { return hypothesisDetail(ctx.app.repo(), textArg(args, "id")); }

Json saveHypothesisOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The arguments go on whole, so the names in the operation table are the names the form is read
  // by; renaming one there means changing the form's reader too.
  saveHypothesisForm(repo, args);
  // The revision is raised after the write, here and in the other writing handlers, so a screen
  // that reloads on it finds the new data. A write that throws leaves the revision alone.
  ctx.app.bumpDataRev();
  return nullptr;
}

Json addHypothesis(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string id = addHypothesisByHand(repo, textArg(args, "title"));
  ctx.app.bumpDataRev();
  // The new id goes back so that the caller can address the hypothesis without searching for it by
  // title.
  return Json{{"id", id}};
}

Json pinHypothesisOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string id = textArg(args, "id");
  // The id may be a prefix, but one under 4 characters is not even looked up, as it could fit many
  // hypotheses. "ab1" gets the refusal below, "ab12" is searched for.
  auto found = id.size() >= 4 ? findHypothesisByPrefix(repo, id) : std::nullopt;
  if (!found) throw UserError("Версии [" + shortId(id) + "] нет.");
  // The full id from the found row is passed on, not the prefix that came in.
  pinHypothesis(repo, (*found)["id"].get<std::string>(), boolArg(args, "pinned"));
  ctx.app.bumpDataRev();
  return nullptr;
}

Json unlinkEvidenceOp(RpcContext& ctx, const Json& args) {
  // `unlinkEvidence` is handed nothing but the id, so the checks on the link's owner and state
  // have to be made here, before the call.
  Repository repo = ctx.app.repo();
  const std::string id = textArg(args, "id");
  // A link of this program's hypotheses only.
  const Json known = repo.db().scalar(
      "SELECT count(*) FROM evidence v JOIN hypotheses h ON h.id = v.hypothesis_id "
      "WHERE v.id = ? AND v.deleted = 0 AND h.profile_id = ?",
      {id, repo.profileId()});
  // The count is 0 when the id is unknown, when the link is already marked deleted, or when its
  // hypothesis belongs to another profile. All three get the same words, and the revision is not
  // raised.
  if (known != 1) throw UserError("связи нет");
  unlinkEvidence(repo, id);
  ctx.app.bumpDataRev();
  return nullptr;
}

// Rules ---------------------------------------------------------------------------------------

Json appRules(RpcContext& ctx, const Json&) {
  // Starts as an array so that having no rules gives the page [] and not null.
  Json rules = Json::array();
  for (const Row& rule : effectiveAppRules(ctx.app.repo())) {
    // Only the fields of `RuleRow` are copied, so other columns of the row do not reach the page.
    rules.push_back({{"id", rule["id"]}, {"text", rule["text"]}, {"builtin", rule["builtin"]}});
  }
  return rules;
}

// Shared by both add operations, so application and personal rules follow one policy: outer spaces
// go, and a text of spaces alone is refused.
std::string ruleText(const Json& args) {
  std::string text = trim(textArg(args, "text"));
  if (text.empty()) throw UserError("Правило пустое.");
  return text;
}

Json addAppRule(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The text is checked while the arguments are evaluated, so an empty rule throws before anything
  // is stored. The last argument is the kind, and it is what separates this handler from
  // `addPersonalRule`.
  const std::string id = addRule(repo, ruleText(args), "app");
  ctx.app.bumpDataRev();
  return Json{{"id", id}};
}

Json personalRules(RpcContext& ctx, const Json&) {
  Json rules = Json::array();
  // The kind given here has to be the same word `addPersonalRule` stores, or new rules would not
  // show up. There is no `builtin` field in these rows, which is why the shape marks it optional.
  for (const Row& rule : listRules(ctx.app.repo(), "personal")) rules.push_back({{"id", rule["id"]}, {"text", rule["text"]}});
  return rules;
}

Json addPersonalRule(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The same path as `addAppRule` with the other kind; `ruleText` again refuses an empty text
  // before the store is touched.
  const std::string id = addRule(repo, ruleText(args), "personal");
  ctx.app.bumpDataRev();
  return Json{{"id", id}};
}

// Serves both `deleteAppRule` and `deletePersonalRule`: a rule is addressed by its id alone, so
// the kind is not needed.
Json deleteRuleOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  deleteRule(repo, textArg(args, "id"));
  ctx.app.bumpDataRev();
  return nullptr;
}

}  // namespace

std::vector<RpcShape> versionsShapes() {
  // The shapes name one another, so renaming one means changing the strings that use it and the
  // operation table below. The spelling differs on purpose of use: cards carry `closedReason`,
  // while the form uses `closed_reason`, the argument name of `saveHypothesis`.
  return {
      {"HypothesisStatus", "'testing' | 'probable' | 'established' | 'rejected'"},
      {"StatusChoice", "{ code: HypothesisStatus; label: string }"},
      {"VersionCard", R"({
        id: string; title: string; status: HypothesisStatus; pinned: boolean; links: string; score: string
        author: string; basis: string; details: string; closedReason: string; closed: string
      })"},
      {"VersionSection", "{ status: HypothesisStatus; title: string; empty: string; cards: VersionCard[] }"},
      {"PendingPrediction", R"({
        id: string; type: string; corridor: string; center: string; when: string; criteria: string; hypothesis: string
      })"},
      {"ClosedPrediction", R"({
        id: string; when: string; type: string; corridor: string; outcome: string; imported: string; result: string
        word: string; note: string
      })"},
      {"VersionsData", R"({
        figures: Array<{ label: string; value: string }>; pending: PendingPrediction[]; sections: VersionSection[]
        recent: ClosedPrediction[]; statuses: StatusChoice[]
      })"},
      {"PanelEntry", "{ id: string; title: string; fullTitle: string; counts: string; countsHint: string; pinned: boolean }",
       "One hypothesis in the chat's side panel: a short title (the whole one beside it when cut) and its counts."},
      {"PanelGroup", "{ key: string; title: string; entries: PanelEntry[] }",
       "A titled list of the side panel; `key` also names a fold's open state."},
      {"PanelFold", "PanelGroup & { old: PanelGroup | null }",
       "A folding status group: the recently touched entries, then a nested fold of the older ones."},
      {"VersionsPanelData", R"({
        empty: string; groups: PanelGroup[]; pending: PendingPrediction[]; folds: PanelFold[]; rejected: string
        figure: { label: string; value: string }
      })"},
      {"HypothesisDetail", R"({
        id: string
        evidence: Array<{ id: string; role: string; when: string; line: string; note: string }>
        evidenceEmpty: string
        predictions: Array<{ id: string; when: string; type: string; corridor: string; outcome: string }>
      })"},
      {"HypothesisForm", "{ id: string; status: HypothesisStatus; basis: string; details: string; closed_reason: string }"},
      {"RuleRow", "{ id: string; text: string; builtin?: boolean }"},
  };
}

std::vector<RpcOperation> versionsOperations() {
  // An operation marked `dataRev` has a handler that calls `bumpDataRev`; keep the two together
  // when adding one. `status` travels as text of at most 20 characters, and `as` only gives it the
  // narrower type name.
  return {
      {"versionsView", versions, {}, reads("VersionsData")},
      {"versionsPanel", panel, {}, reads("VersionsPanelData",
                                         "the chat's side panel; an entry's `title` is short, `fullTitle` the whole")},
      {"hypothesisDetail", hypothesis, {arg("id", ArgKind::Id)}, reads("HypothesisDetail")},
      {"saveHypothesis", saveHypothesisOp,
       {arg("id", ArgKind::Id), arg("status", ArgKind::Text, 20).as("HypothesisStatus"), opt("basis", ArgKind::Text),
        opt("details", ArgKind::Text), opt("closed_reason", ArgKind::Text)},
       writes("void", "dataRev", "a rejection needs its reason")},
      {"addHypothesis", addHypothesis, {arg("title", ArgKind::Text)}, writes("{ id: string }", "dataRev")},
      {"pinHypothesis", pinHypothesisOp, {arg("id", ArgKind::Id), arg("pinned", ArgKind::Bool)}, writes("void", "dataRev")},
      {"unlinkEvidence", unlinkEvidenceOp, {arg("id", ArgKind::Id)}, writes("void", "dataRev")},
      {"appRules", appRules, {}, reads("RuleRow[]", "`builtin` marks the rules that come with the application")},
      {"addAppRule", addAppRule, {arg("text", ArgKind::Text)}, writes("{ id: string }", "dataRev")},
      {"deleteAppRule", deleteRuleOp, {arg("id", ArgKind::Id)}, writes("void", "dataRev")},
      {"personalRules", personalRules, {}, reads("RuleRow[]")},
      {"addPersonalRule", addPersonalRule, {arg("text", ArgKind::Text)}, writes("{ id: string }", "dataRev")},
      {"deletePersonalRule", deleteRuleOp, {arg("id", ArgKind::Id)}, writes("void", "dataRev")},
  };
}

}  // namespace velun
