/*
 * Turns goals into ready-made JSON for two views: the full profile section and the compact journal
 * strip. goalsScreen loads the types and goals once, puts the goals in display order and builds a
 * card for each from its description, progress and allowed actions, then derives the form's
 * choices from the same two lists. goalsStrip shares the bar calculation but loads no types, so
 * its texts carry no units. Both only read the repository, and they leave out a value by sending
 * JSON null or an empty string.
 */
#include "core/journal/goals_screen.hpp"

#include <algorithm>
#include <cmath>

#include "core/journal/goal_progress.hpp"
#include "core/journal/goal_texts.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

constexpr const char* kHint =
    "Цель считается сама по записям журнала. ИИ говорит о ней только по поводу: пройдена веха, отстаёт от плана, "
    "превышена норма дня — и не чаще раза на повод. Завести цель можно и в чате: «хочу −8 кг за 3 месяца», "
    "«сигарет не больше пачки в день».";

bool numeric(const Json& field) {
  const std::string kind = textOf(field, "kind");
  return kind == "number" || kind == "int";
}

// The result points into `types`, so it is valid only while those rows live and stay unchanged. A
// code with no type gives nullptr, which description() must handle.
const Row* typeOf(const Rows& types, const std::string& code) {
  for (const Row& type : types) {
    if (textOf(type, "code") == code) return &type;
  }
  return nullptr;
}

std::string withUnit(const std::string& number, const std::string& unit) {
  return unit.empty() ? number : number + " " + unit;
}

// "Вес: −4 кг за 56 дн. от твоего текущего", "Курение: не больше 20 шт в день".
std::string description(const Goal& goal, const Rows& types) {
  // A goal can outlive its type in the list: the raw code then stands in for the name, and there
  // is no field and so no unit.
  const Row* type = typeOf(types, goal.typeCode);
  std::string text = type ? textOf(*type, "name") : goal.typeCode;
  if (!goal.item.empty()) text += " · " + goal.item;
  // An empty goal.field means the type's main field. It is looked up only for its unit; the
  // field's name is added below only when the goal names a field itself.
  const Json* field = type ? findField(*type, goal.field.empty() ? textOf(*type, "main_field") : goal.field) : nullptr;
  if (!goal.field.empty()) text += " · " + (field ? textOf(*field, "name") : goal.field);
  const std::string unit = field ? textOf(*field, "unit") : "";
  text += ": ";
  // The daily kind is tested first, so a proposed daily goal reads as a norm even if it has a
  // delta. Any op other than ">=" reads as an upper limit, and bar() and goalsStrip follow the
  // same rule.
  if (goal.kind == "daily") {
    text += std::string(goal.op == ">=" ? "не меньше " : "не больше ") + withUnit(goalNumber(goal.target), unit) + " в день";
  } else if (goal.status == "proposed" && goal.delta) {
    // The sign is written separately because the text uses a typographic minus; fabs keeps
    // goalNumber from adding its own. A delta of -4 with 56 days and the unit "кг" becomes "−4 кг
    // за 56 дн. от твоего текущего".
    text += withUnit((*goal.delta < 0 ? "−" : "+") + goalNumber(std::fabs(*goal.delta)), unit);
    if (goal.days) text += " за " + std::to_string(*goal.days) + " дн.";
    text += " от твоего текущего";
  } else {
    text += withUnit(goalNumber(goal.target), unit);
    if (!goal.dueAt.empty()) text += " к " + storedDayMonth(goal.dueAt);
  }
  return text;
}

// Null means that no bar is drawn. "pct" for a daily goal is a share from 0 to 1.
Json bar(const Goal& goal, const GoalProgress& p) {
  if (goal.kind == "daily") {
    // Guards the division below: a zero or negative norm has no meaningful share.
    if (goal.target <= 0) return nullptr;
    // The share is clamped but "exceeded" compares the raw numbers, so 25 of at most 20 gives a
    // full bar and exceeded = true. With ">=" passing the target is the aim, so it never counts as
    // exceeded.
    return {{"pct", std::min(1.0, std::max(0.0, p.today / goal.target))},
            {"plan", nullptr},
            {"exceeded", goal.op != ">=" && p.today > goal.target}};
  }
  if (!p.current) return nullptr;
  return {{"pct", p.pct}, {"plan", p.plan ? Json(*p.plan) : Json()}, {"exceeded", false}};
}

// `confirm` is the question to ask before acting; null means the action needs none.
Json action(const char* name, const char* label, Json confirm = nullptr) {
  return {{"action", name}, {"label", label}, {"confirm", std::move(confirm)}};
}

// The status decides the buttons. Whatever is neither proposed nor active is treated as closed and
// can only be deleted, which is the one action here that asks first.
Json actions(const Goal& goal) {
  if (goal.status == "proposed") return Json::array({action("accept", "Принять"), action("drop", "Не надо")});
  if (goal.status == "active") return Json::array({action("achieved", "Достигнута"), action("drop", "Снять")});
  return Json::array({action("delete", "Удалить", "Удалить цель «" + goal.title + "»?")});
}

// Each top-level goal followed by its sub-goals, then sub-goals whose parent is not listed.
std::vector<const Goal*> inOrder(const std::vector<Goal>& goals) {
  // Holds addresses of elements of `goals`, so that vector must outlive the result and not be
  // resized. With A at the top, B under A, C under B and D under an unlisted goal, the three
  // passes give A, B, then D, then C.
  std::vector<const Goal*> ordered;
  const auto listed = [&](const std::string& id) {
    return std::any_of(goals.begin(), goals.end(), [&](const Goal& g) { return g.id == id; });
  };
  for (const Goal& top : goals) {
    if (!top.parentId.empty()) continue;
    ordered.push_back(&top);
    for (const Goal& sub : goals) {
      if (sub.parentId == top.id) ordered.push_back(&sub);
    }
  }
  // A parent may be absent from the list, for example when it is closed and closed goals are not
  // shown. Its sub-goals still have to appear.
  for (const Goal& sub : goals) {
    if (!sub.parentId.empty() && !listed(sub.parentId)) ordered.push_back(&sub);
  }
  // Deeper sub-goals (a parent that is itself a sub-goal) come last rather than not at all.
  for (const Goal& sub : goals) {
    // Goals are compared by address, not by id. This pass also picks up goals that name each other
    // as parents, since no top-level goal leads to them.
    if (!sub.parentId.empty() && std::find(ordered.begin(), ordered.end(), &sub) == ordered.end()) {
      ordered.push_back(&sub);
    }
  }
  return ordered;
}

// Offers only what a goal can be measured by: numeric fields, and types that have at least one of
// them.
Json formChoices(const Rows& types, const std::vector<Goal>& goals) {
  Json form_types = Json::array();
  std::string default_type;
  for (const Row& type : types) {
    Json fields = Json::array();
    std::string main;
    for (const Json& field : fieldsOf(type)) {
      if (!numeric(field)) continue;
      const std::string code = textOf(field, "code");
      fields.push_back({{"code", code}, {"name", textOf(field, "name")}});
      // The first numeric field is a provisional main one, replaced when the type's own main_field
      // turns up. If main_field is not numeric, the first numeric field stays.
      if (main.empty() || code == textOf(type, "main_field")) main = code;
    }
    if (fields.empty()) continue;
    const std::string code = textOf(type, "code");
    // The first usable type is the default unless "weight" is among them, wherever it stands in
    // the list. With no usable type the default stays empty.
    if (default_type.empty() || code == "weight") default_type = code;
    form_types.push_back({{"code", code}, {"name", textOf(type, "name")}, {"fields", fields}, {"mainField", main}});
  }
  // The empty id matches how a top-level goal is stored, with an empty parentId.
  Json parents = Json::array({{{"id", ""}, {"label", "— самостоятельная"}}});
  for (const Goal& goal : goals) {
    const bool open = goal.status == "active" || goal.status == "proposed";
    // Only open top-level goals are offered as parents, so a goal made with these choices is at
    // most one level deep.
    if (open && goal.parentId.empty()) parents.push_back({{"id", goal.id}, {"label", goal.title}});
  }
  return {{"title", "Своя цель"},
          {"types", form_types},
          {"defaultType", default_type},
          {"kinds", Json::array({{{"value", "target"}, {"label", "к сроку (вес, анализ)"}},
                                 {{"value", "daily"}, {"label", "норма на день (курево, калории)"}}})},
          {"ops", Json::array({{{"value", "<="}, {"label", "не больше"}}, {{"value", ">="}, {"label", "не меньше"}}})},
          {"parents", parents}};
}

}  // namespace

Json goalsScreen(const Repository& repo, bool all, TimePoint now) {
  const Rows types = loadTypes(repo);
  const std::vector<Goal> goals = listGoals(repo, all);
  Json cards = Json::array();
  for (const Goal* goal : inOrder(goals)) {
    const GoalProgress progress = goalProgress(repo, *goal, now);
    // Proposed and closed goals get a null bar and an empty progress text; their card rests on the
    // description and the status label.
    const bool shows_progress = goal->status == "active";
    cards.push_back({{"id", goal->id},
                     {"title", goal->title},
                     {"status", goal->status},
                     {"statusLabel", goalStatusLabel(goal->status)},
                     {"sub", !goal->parentId.empty()},
                     {"description", description(*goal, types)},
                     {"bar", shows_progress ? bar(*goal, progress) : Json()},
                     {"progressText", shows_progress ? goalProgressText(*goal, progress) : ""},
                     {"actions", actions(*goal)}});
  }
  return {{"hint", kHint},
          {"empty", cards.empty() ? Json("Целей пока нет.") : Json()},
          {"toggleLabel", all ? "скрыть достигнутые и снятые" : "показать достигнутые и снятые"},
          {"all", all},
          {"goals", cards},
          {"form", formChoices(types, goals)},  // the parents offered are open goals, listed either way
          {"error", nullptr},
          {"formError", nullptr}};
}

// Waiting goals skip the progress calculation and show only the prompt to accept; the others get a
// bar and a text.
Json goalsStrip(const Repository& repo, TimePoint now) {
  Json entries = Json::array();
  for (const Goal& goal : listGoals(repo)) {
    Json entry = {{"id", goal.id}, {"title", goal.title}, {"waiting", nullptr}, {"bar", nullptr}, {"text", ""}};
    if (goal.status == "proposed") {
      entry["waiting"] = "ждёт «Принять»";
    } else {
      const GoalProgress p = goalProgress(repo, goal, now);
      // The bar can be null while the text is still filled, as with a target goal that has no
      // current value and says "замеров нет".
      entry["bar"] = bar(goal, p);
      if (goal.kind == "daily") {
        // The sign shows the direction of the norm: 12 against a limit of 20 reads "сегодня 12 из
        // ≤20".
        entry["text"] = "сегодня " + goalNumber(p.today) + " из " + (goal.op == ">=" ? "≥" : "≤") + goalNumber(goal.target);
      } else {
        entry["text"] = p.current ? goalNumber(p.current) + " → " + goalNumber(goal.target) : "замеров нет";
      }
    }
    entries.push_back(std::move(entry));
  }
  return {{"tooltip", "Цели — открыть в профиле"}, {"entries", entries}};
}

}  // namespace velun
