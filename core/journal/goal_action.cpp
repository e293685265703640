/*
 * Carries out goal commands that arrive as JSON arguments and answers each with a text, a refusal
 * flag and, on success, the goal. goalAction sends commands on existing goals to changeGoal and
 * new or proposed goals to addGoal. Both work on a local Goal and return their refusals before
 * saveGoal is reached, so a refused command saves no part of its changes. Some refusals are worded
 * differently depending on whether `by` is "user".
 */
#include "core/journal/goal_action.hpp"

#include <cmath>

#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/goal_texts.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

// The model is told the argument it missed; the person on the screen is told in the form's words.
struct Said {
  const char* model;
  const char* person;
  // Any value of `by` other than "user" gets the model's wording.
  [[nodiscard]] std::string to(std::string_view by) const { return by == "user" ? person : model; }
};
constexpr Said kDueMessage = {"Цели «к сроку» нужен срок due (YYYY-MM-DD).", "Цели «к сроку» нужен срок."};
constexpr Said kOpMessage = {"op для нормы на день: <= или >=.", "Норма на день — «не больше» или «не меньше»."};
constexpr Said kTargetMessage = {"Нет числа цели (target).", "Нужно число цели."};

// Falls back to the code when the type is not among the loaded ones, so the message still names
// something.
std::string typeName(const Repository& repo, std::string_view code) {
  for (const Row& type : loadTypes(repo)) {
    if (textOf(type, "code") == code) return textOf(type, "name");
  }
  return std::string(code);
}

// Reads an argument leniently: a number becomes its text, a string is trimmed, and anything else,
// such as a boolean or a list, counts as absent.
std::string textArg(const Json& args, const char* key) {
  if (!args.is_object()) return "";
  const auto found = args.find(key);
  if (found == args.end() || found->is_null()) return "";
  if (found->is_string()) return trim(found->get<std::string>());
  if (found->is_number()) return found->dump();
  return "";
}

// Blank text counts as not given, so an update with an empty note or title leaves the stored one
// as it was.
bool given(const Json& args, const char* key) { return !textArg(args, key).empty(); }

// Accepts numbers written as text too, "62,5" giving 62.5. Unreadable input looks the same to the
// caller as a missing argument.
std::optional<double> numberArg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key)) return std::nullopt;
  const auto number = parseNumber(args.at(key));
  return number && std::isfinite(*number) ? number : std::nullopt;
}

// Rounds a half away from zero, unlike roundTo: -0.25 gives -0.3 here and -0.2 there.
double round1(double value) { return std::round(value * 10) / 10; }

GoalActionResult refusal(std::string text) { return {std::move(text), true, std::nullopt}; }

// Takes the final element, so the result is the latest measurement only as long as goalPoints
// returns points oldest first.
std::optional<double> lastPoint(const Repository& repo, const Goal& goal) {
  const GoalPoints read = goalPoints(repo, goal);
  if (read.points.empty()) return std::nullopt;
  return read.points.back().v;
}

// The result points into `types`, so the caller has to keep those rows alive while using it.
const Json* activeType(const Rows& types, std::string_view code) {
  for (const Row& type : types) {
    if (textOf(type, "code") == code) return &type;
  }
  return nullptr;
}

// Edits a copy of the found goal and saves it once at the end. An update with a valid op and an
// unreadable due is therefore refused whole, and the new op is not saved either.
GoalActionResult changeGoal(Repository& repo, const std::string& action, const Json& args, TimePoint now,
                            std::string_view by) {
  // The id wins when both are given; the title is then not used to find the goal.
  const std::string named = given(args, "id") ? textArg(args, "id") : textArg(args, "title");
  auto found = findGoal(repo, named);
  if (!found) return refusal("Нет цели «" + named + "».");
  Goal goal = std::move(*found);

  if (action == "delete") {
    goal.deleted = true;
    saveGoal(repo, goal);
    return {"Цель «" + goal.title + "» удалена.", false, goal};
  }
  if (action == "accept") {
    // A target goal with a delta is relative until accepted: its numbers are fixed now from the
    // last measurement. With a last value of 80.4 and a delta of -5 it starts at 80.4 and aims for
    // 75.4. Without a measurement there is nothing to count from, so acceptance is refused and the
    // status stays unchanged.
    if (goal.kind == "target" && goal.delta) {
      const auto last = lastPoint(repo, goal);
      if (!last) {
        return refusal("Чтобы принять «" + goal.title + "», нужен хотя бы один замер «" + typeName(repo, goal.typeCode) +
                       "» — запиши его и прими снова.");
      }
      goal.startValue = *last;
      goal.target = round1(*last + *goal.delta);
      goal.startAt = localIsoTime(now);
      // The deadline is counted from the moment of acceptance; without `days` the stored one is
      // kept.
      if (goal.days) goal.dueAt = localIsoTime(localTimeOnDay(now, 23, 59, static_cast<int>(*goal.days)));
    }
    goal.status = "active";
  } else if (action == "drop") {
    goal.status = "dropped";
    if (given(args, "note")) goal.note = textArg(args, "note");
  } else if (action == "achieved") {
    goal.status = "achieved";
  } else {  // update
    // Only a readable number or date replaces one: a stray value must not erase the target or the deadline.
    if (given(args, "op")) {
      const std::string op = textArg(args, "op");
      if (op != "<=" && op != ">=") return refusal(kOpMessage.to(by));
      goal.op = op;
    }
    if (given(args, "due")) {
      const auto due = endOfDayStamp(textArg(args, "due"));
      if (!due) return refusal(kDueMessage.to(by));
      goal.dueAt = *due;
    }
    if (given(args, "title")) goal.title = textArg(args, "title");
    if (given(args, "note")) goal.note = textArg(args, "note");
    // An unreadable target is passed over and the other changes are still saved, whereas a bad op
    // or due ends the update with a refusal.
    if (const auto target = numberArg(args, "target")) goal.target = *target;
  }
  saveGoal(repo, goal);
  return {"Цель «" + goal.title + "»: " + goalStatusLabel(goal.status) + ".", false, goal};
}

GoalActionResult addGoal(Repository& repo, const std::string& action, const Json& args, std::string_view quote_text,
                         const GoalActionOptions& options) {
  // Only the assistant's "add" has to be backed by the user's words; a proposal or the user's own
  // command skips this. The empty quote is tested separately because find() reports an empty
  // string as present in any text.
  if (action == "add" && options.by == "ai") {
    const std::string quote = normalizeText(textArg(args, "quote"));
    if (quote.empty() || normalizeText(quote_text).find(quote) == std::string::npos) {
      return refusal(
          "add — только по словам пользователя: quote должен быть дословным куском реплики. Своя идея — action "
          "propose.");
    }
  }
  // Held in a local because `type` and `field_row` below point into these rows.
  const Rows types = loadTypes(repo);
  const std::string code = textArg(args, "type");
  const Json* type = activeType(types, code);
  if (!type) {
    if (options.by == "user") return refusal("Такого вида записей в программе нет.");
    std::vector<std::string> codes;
    for (const Row& each : types) codes.push_back(textOf(each, "code"));
    return refusal("Нет вида «" + code + "» в программе. Виды: " + joinText(codes, ", ") + ".");
  }
  const std::string field = given(args, "field") ? textArg(args, "field") : textOf(*type, "main_field");
  const Json* field_row = findField(*type, field);
  // A field that does not exist gets an empty kind, so the same refusal covers both unknown and
  // non-numeric fields. Scale fields are turned away as well.
  const std::string field_kind = field_row ? textOf(*field_row, "kind") : "";
  if (field_kind != "number" && field_kind != "int") {
    const std::string named = field_row && options.by == "user" ? textOf(*field_row, "name") : field;
    return refusal("У вида «" + textOf(*type, "name") + "» поле «" + named + "» не числовое — цель по нему не посчитать.");
  }

  const std::string kind_arg = textArg(args, "kind");
  // An explicit "target" or "daily" wins. Any other text is treated as if no kind was given: an op
  // then makes the goal daily, and without one it is a target.
  const std::string kind = kind_arg == "target" || kind_arg == "daily" ? kind_arg
                           : given(args, "op")                          ? "daily"
                                                                        : "target";
  const auto target = numberArg(args, "target");
  if (!target) return refusal(kTargetMessage.to(options.by));
  const std::string op = given(args, "op") ? textArg(args, "op") : "<=";
  if (kind == "daily" && op != "<=" && op != ">=") return refusal(kOpMessage.to(options.by));
  // An unreadable date ends up the same as a missing one: a target goal is refused, a daily goal
  // is created without a deadline.
  const std::optional<std::string> due = given(args, "due") ? endOfDayStamp(textArg(args, "due")) : std::nullopt;
  if (kind == "target" && !due) return refusal(kDueMessage.to(options.by));
  std::string parent_id;
  if (given(args, "parent")) {
    const auto parent = findGoal(repo, textArg(args, "parent"));
    if (!parent) return refusal("Нет родительской цели «" + textArg(args, "parent") + "».");
    // Stores the id of the goal that was found, not the text it was named by.
    parent_id = parent->id;
  }

  Goal goal;
  goal.parentId = parent_id;
  goal.kind = kind;
  goal.typeCode = code;
  goal.field = field == textOf(*type, "main_field") ? "" : field;  // empty names the main field
  goal.item = textArg(args, "item");
  // The default "<=" set above matters to daily goals only; a target goal stores no op.
  goal.op = kind == "daily" ? op : "";
  goal.target = *target;
  const std::string type_name = textOf(*type, "name");
  goal.title = given(args, "title") ? textArg(args, "title")
               : kind == "daily"    ? type_name + ": " + op + " " + goalNumber(*target) + " в день"
                                    : type_name + ": " + goalNumber(*target);
  goal.status = action == "add" ? "active" : "proposed";
  goal.note = textArg(args, "note");
  goal.startAt = localIsoTime(options.now);
  goal.createdAt = goal.startAt;
  goal.dueAt = due.value_or("");
  goal.isTest = repo.testMode();
  goal.createdBy = options.by;
  if (kind == "target") {
    goal.startValue = numberArg(args, "start");
    // An explicit start wins over the last measurement. This has to follow the assignments above,
    // since goalPoints is given the goal itself to work from. With no measurement the start stays
    // empty and the goal is still created, unlike the acceptance of a relative goal.
    if (!goal.startValue) goal.startValue = lastPoint(repo, goal);
  }
  saveGoal(repo, goal);
  // A proposal is answered without progress, which is worked out only for a goal that is already
  // active.
  if (goal.status == "proposed") return {"Цель предложена (ждёт «Принять» пользователя): " + goalLine(goal) + ".", false, goal};
  return {"Цель заведена: " + goalLine(goal) + ". " + goalProgressText(goal, goalProgress(repo, goal, options.now)) + ".",
          false, goal};
}

}  // namespace

// A missing action means "add", so an assistant's call without one still has to pass the quote
// check. Unknown actions are refused here, which lets changeGoal treat whatever it does not name
// as an update; a new action on existing goals needs a branch there as well as a place in this
// list.
GoalActionResult goalAction(Repository& repo, const Json& args, std::string_view quote_text,
                            const GoalActionOptions& options) {
  const std::string action = given(args, "action") ? textArg(args, "action") : "add";
  if (action == "update" || action == "accept" || action == "drop" || action == "achieved" || action == "delete") {
    return changeGoal(repo, action, args, options.now, options.by);
  }
  if (action != "add" && action != "propose") {
    return refusal("Действие «" + action + "» не бывает: add, propose, update, accept, drop, achieved, delete.");
  }
  return addGoal(repo, action, args, quote_text, options);
}

}  // namespace velun
