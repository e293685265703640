// Operations of the goals section of the profile and the goals strip of the journal.
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/journal/goal_action.hpp"
#include "core/journal/goals_screen.hpp"

namespace velun {
namespace {

Json goalsView(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  return goalsScreen(repo, flagArg(args, "all", false), repo.now());
}

Json goalsStripView(RpcContext& ctx, const Json&) {
  const Repository repo = ctx.app.repo();
  return goalsStrip(repo, repo.now());
}

// A change the journal strip and the other devices must see; a refusal changed nothing.
Json afterGoalChange(RpcContext& ctx, const Repository& repo, const GoalActionResult& result, bool all,
                     const char* error_key) {
  if (!result.failed) {
    ctx.app.bumpDataRev();
    ctx.app.syncSoon();
  }
  Json view = goalsScreen(repo, all, repo.now());
  if (result.failed) view[error_key] = result.content;
  return view;
}

Json goalAct(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string action = textArg(args, "action");
  if (action != "accept" && action != "drop" && action != "achieved" && action != "delete") {
    throw UserError("действие «" + action + "» с целью на этом экране не бывает");
  }
  const auto result = goalAction(repo, {{"action", action}, {"id", textArg(args, "id")}}, "",
                                 {.now = repo.now(), .by = "user"});
  return afterGoalChange(ctx, repo, result, flagArg(args, "all", false), "error");
}

// The person's own goal: no quote needed, it is their word.
Json goalAdd(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  Json action = {{"action", "add"}};
  for (const char* key : {"title", "type", "field", "kind", "op", "target", "due", "parent"}) {
    if (args.contains(key) && !args[key].is_null()) action[key] = args[key];
  }
  // The form's operator stands for a daily norm only.
  if (textArg(args, "kind") != "daily") action.erase("op");
  const auto result = goalAction(repo, action, "", {.now = repo.now(), .by = "user"});
  return afterGoalChange(ctx, repo, result, flagArg(args, "all", false), "formError");
}

}  // namespace

std::vector<RpcOperation> goalOperations() {
  return {
      {"goalsView", goalsView, {opt("all", ArgKind::Bool)}},
      {"goalsStrip", goalsStripView},
      {"goalAct", goalAct, {arg("id", ArgKind::Id), arg("action", ArgKind::Text, 20), opt("all", ArgKind::Bool)}},
      {"goalAdd", goalAdd,
       {opt("title", ArgKind::Text), arg("type", ArgKind::Text, 100), opt("field", ArgKind::Text, 100),
        arg("kind", ArgKind::Text, 10), opt("op", ArgKind::Text, 2), opt("target", ArgKind::Number),
        opt("due", ArgKind::Text, 10), opt("parent", ArgKind::Text, kIdChars), opt("all", ArgKind::Bool)}},
  };
}

}  // namespace velun
