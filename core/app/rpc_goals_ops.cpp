// Operations of the goals section of the profile and the goals strip of the journal.
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/journal/goal_action.hpp"
#include "core/journal/goals_screen.hpp"

namespace velun {
namespace {

Json goalsView(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  // Without `all` in the call the flag is false. The same default is used after a change, so the
  // list does not switch between the two modes by itself.
  return goalsScreen(repo, flagArg(args, "all", false), repo.now());
}

Json goalsStripView(RpcContext& ctx, const Json&) {
  const Repository repo = ctx.app.repo();
  return goalsStrip(repo, repo.now());
}

// A change the journal strip and the other devices must see; a refusal changed nothing.
Json afterGoalChange(RpcContext& ctx, const Repository& repo, const GoalActionResult& result, bool all,
                     const char* error_key) {
  // A refusal is reported in the result and not thrown, so the call still answers 200. It skips
  // the bump and the sync but goes on to build the view.
  if (!result.failed) {
    ctx.app.bumpDataRev();
    ctx.app.syncSoon();
  }
  // Read after the action, so the cards show its outcome. `all` is what the page sent with the
  // change, which keeps the list in the mode the person was looking at.
  Json view = goalsScreen(repo, all, repo.now());
  // The key tells the page where to show the message: goalAct passes "error" for the place above
  // the list, goalAdd passes "formError" for the one under the form.
  if (result.failed) view[error_key] = result.content;
  return view;
}

Json goalAct(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string action = textArg(args, "action");
  // goalAction accepts more than these four, as goalAdd below shows with "add". This check keeps
  // such actions out of goalAct: "add" sent here ends in a 400 and never reaches goalAction.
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
  // Only these keys are copied, so `all` and anything else in the call stays out of the action. A
  // null counts as absent: a `due` of null is not passed on. The loop has to run before `op` is
  // erased below: kind "target" sent with "<=" goes on without an operator, while "daily" with
  // "<=" keeps it.
  for (const char* key : {"title", "type", "field", "kind", "op", "target", "due", "parent"}) {
    if (args.contains(key) && !args[key].is_null()) action[key] = args[key];
  }
  // The form's operator stands for a daily norm only.
  if (textArg(args, "kind") != "daily") action.erase("op");
  const auto result = goalAction(repo, action, "", {.now = repo.now(), .by = "user"});
  return afterGoalChange(ctx, repo, result, flagArg(args, "all", false), "formError");
}

}  // namespace

// Types the page uses for the goals screen, the strip and the form. `GoalsView` must keep both
// `error` and `formError`, the two keys afterGoalChange may fill.
std::vector<RpcShape> goalShapes() {
  return {
      {"GoalStatus", "'proposed' | 'active' | 'achieved' | 'failed' | 'dropped'"},
      {"GoalKind", "'target' | 'daily'"},
      {"GoalOp", "'<=' | '>='"},
      {"GoalBar", R"({
        /** Share of the way done, 0..1. */
        pct: number
        /** Where the plan says one should be by today, 0..1; null without a due date. */
        plan: number | null
        /** Past a daily limit: the bar is drawn as a warning. */
        exceeded: boolean
      })"},
      {"GoalAction", R"({
        action: 'accept' | 'drop' | 'achieved' | 'delete'
        label: string
        /** A question to ask before the action; null when it needs none. */
        confirm: string | null
      })"},
      {"GoalCard", R"({
        id: string; title: string; status: GoalStatus | string; statusLabel: string
        /** A sub-goal, listed right under its parent. */
        sub: boolean
        description: string; bar: GoalBar | null; progressText: string; actions: GoalAction[]
      })"},
      {"GoalFormType", "{ code: string; name: string; fields: Array<{ code: string; name: string }>; mainField: string }"},
      {"GoalForm", R"({
        title: string; types: GoalFormType[]; defaultType: string; kinds: Array<{ value: GoalKind; label: string }>
        ops: Array<{ value: GoalOp; label: string }>; parents: Array<{ id: string; label: string }>
      })"},
      {"GoalsView", R"({
        hint: string; empty: string | null; toggleLabel: string; all: boolean; goals: GoalCard[]; form: GoalForm
        /** A failed action, shown above the list. */
        error: string | null
        /** A failed add, shown under the form. */
        formError: string | null
      })"},
      {"GoalsStripEntry", R"({
        id: string; title: string
        /** Set while the goal waits to be accepted; then no bar is drawn. */
        waiting: string | null
        bar: GoalBar | null; text: string
      })"},
      {"GoalsStripView", "{ tooltip: string; entries: GoalsStripEntry[] }"},
      {"GoalDraft", R"({
        title: string; type: string; field: string; kind: GoalKind; op: GoalOp; target: number | null
        /** 'YYYY-MM-DD', or '' for none. */
        due: string
        parent: string
      })"},
  };
}

// The two writing operations declare `all` like the reading one, because they answer with the
// whole screen. The length limits follow the values: 2 fits "<=" and ">=", 10 fits a `due` such as
// "2025-03-05".
std::vector<RpcOperation> goalOperations() {
  return {
      {"goalsView", goalsView, {opt("all", ArgKind::Bool)}, reads("GoalsView")},
      {"goalsStrip", goalsStripView, {}, reads("GoalsStripView")},
      {"goalAct", goalAct,
       {arg("id", ArgKind::Id), arg("action", ArgKind::Text, 20).as("'accept' | 'drop' | 'achieved' | 'delete'"), opt("all", ArgKind::Bool)},
       writes("GoalsView", "dataRev, sync", "accept, drop, achieved, delete; the view, `error` set when refused")},
      {"goalAdd", goalAdd,
       {opt("title", ArgKind::Text), arg("type", ArgKind::Text, 100), opt("field", ArgKind::Text, 100),
        arg("kind", ArgKind::Text, 10).as("GoalKind"), opt("op", ArgKind::Text, 2).as("GoalOp"),
        opt("target", ArgKind::Number), opt("due", ArgKind::Text, 10), opt("parent", ArgKind::Text, kIdChars),
        opt("all", ArgKind::Bool)},
       writes("GoalsView", "dataRev, sync", "the view, `formError` set when refused")},
  };
}

}  // namespace velun
