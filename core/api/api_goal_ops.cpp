/*
 * Lists a program's goals with their progress and passes changes to the "goal" tool, so that the
 * API and the chat share one set of rules. Reading builds its rows here from the journal's goal
 * functions; writing just prepares the arguments and returns the tool's message.
 */
#include "core/api/api_operations.hpp"
#include "core/api/api_tools.hpp"
#include "core/api/api_values.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/goal_progress.hpp"
#include "core/journal/goal_texts.hpp"

namespace velun {
namespace {

Json goalsOp(Repository& repo, const Json& params, std::string_view) {
  // Only true itself: "1" keeps the list to open goals.
  const Json& all_value = params.is_object() && params.contains("all") ? params["all"] : Json();
  // The text "true" counts as well as the boolean; a missing value is null and equals neither.
  const bool all = all_value == true || all_value == "true";
  // Taken once, so that the goals in one answer are measured against the same moment.
  const TimePoint now = repo.now();
  Json list = Json::array();
  for (const Goal& goal : listGoals(repo, all)) {
    Json row = goalToJson(goal);
    row["status_text"] = goalStatusLabel(goal.status);
    // Both keys are set to null first, so a closed goal has them too; progress is worked out for
    // active goals alone.
    row["progress"] = nullptr;
    row["progress_text"] = nullptr;
    if (goal.status == "active") {
      const GoalProgress progress = goalProgress(repo, goal, now);
      row["progress"] = goalProgressToJson(progress);
      row["progress_text"] = goalProgressText(goal, progress);
    }
    list.push_back(std::move(row));
  }
  return list;
}

Json goalOp(Repository& repo, const Json& params, std::string_view) {
  Json args = params;
  for (const char* key : {"target", "start"}) {
    // An absent key stays absent, which keeps "not given" apart from "given but not a number": the
    // latter becomes null below.
    if (!args.contains(key)) continue;
    const auto number = parseNumber(args[key]);
    args[key] = number ? Json(*number) : Json();
  }
  ApiToolWords words;
  // The person's words travel beside the arguments, as the text a quote is to be taken from.
  words.quoteText = apiText(params, "user_text").value_or("");
  return {{"message", runApiTool(repo, "goal", args, words).content}};
}

}  // namespace

// Just the action is required here, because the other fields depend on which action it is.
std::vector<ApiOperation> goalApiOperations() {
  const ApiParam profile{"profile", "программа дневника: id, начало id или имя"};
  return {
      {"goals", "GET", "/goals", false, "Цели программы с прогрессом.", {profile, {"all", "true — и закрытые"}}, {},
       goalsOp},
      {"goal", "POST", "/goals", true, "Поставить, поправить или закрыть цель (как инструмент goal).",
       {profile, {"action", "add | propose | update | accept | drop | achieved | delete"}, {"id", "цель: id или название"},
        {"title", "название"}, {"kind", "target (к сроку) или daily (норма на день)"}, {"type", "код вида записей"},
        {"field", "поле, если не главное"}, {"item", "имя справочника"}, {"op", "<= или >= для daily"},
        {"target", "число цели"}, {"due", "срок YYYY-MM-DD"}, {"start", "стартовое значение"},
        {"parent", "родительская цель"}, {"note", "заметка"}, {"quote", "для add: слова из user_text"},
        {"user_text", "реплика пользователя"}},
       {"action"}, goalOp},
  };
}

}  // namespace velun
