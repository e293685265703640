/*
 * Turns goals into portable templates and templates back into proposed goals. Export replaces ids
 * with short keys, and a target goal's absolute value and dates with a change and a number of
 * days. Seeding saves each usable template as a new goal and keeps a map from template key to new
 * id, through which later templates find their parent, so a parent has to stand before its
 * children.
 */
#include "core/journal/goal_templates.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/goals.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

double round1(double value) { return std::round(value * 10) / 10; }

// Files say anything: only a finite number counts.
std::optional<double> numberIn(const Json& row, const char* key) {
  if (!row.contains(key)) return std::nullopt;
  const auto number = parseNumber(row.at(key));
  return number && std::isfinite(*number) ? number : std::nullopt;
}

void putIfSet(Json& out, const char* key, const std::string& text) {
  if (!text.empty()) out[key] = text;
}

}  // namespace

Json exportGoalTemplates(const Repository& repo) {
  Json templates = Json::array();
  for (const Goal& goal : listGoals(repo, true)) {
    if (goal.isTest || (goal.status != "active" && goal.status != "proposed" && goal.status != "achieved")) continue;
    Json out = {{"key", goal.id.substr(0, 8)}, {"title", goal.title}, {"kind", goal.kind}, {"type", goal.typeCode}};
    // Cut to the same eight characters as "key", or seeding could not match the two.
    if (!goal.parentId.empty()) out["parent"] = goal.parentId.substr(0, 8);
    putIfSet(out, "field", goal.field);
    putIfSet(out, "item", goal.item);
    putIfSet(out, "note", goal.note);
    if (goal.kind == "daily") {
      out["op"] = goal.op.empty() ? "<=" : goal.op;
      out["target"] = goal.target;
    } else {
      // A stored change wins; otherwise start 90 and target 86 give -4. With neither, the goal is
      // skipped below, since its absolute target would mean nothing to someone else.
      const std::optional<double> delta =
          goal.delta ? goal.delta : goal.startValue ? std::optional<double>(round1(goal.target - *goal.startValue))
                                                    : std::nullopt;
      if (!delta) continue;
      out["delta"] = *delta;
      if (goal.days) {
        out["days"] = *goal.days;
      } else if (const auto start = parseIsoTime(goal.startAt), due = parseIsoTime(goal.dueAt); start && due) {
        // A goal that starts and ends on the same day still lasts one day.
        out["days"] = std::max<long>(1, calendarDaysBetween(*start, *due));
      }
    }
    templates.push_back(std::move(out));
  }
  return templates;
}

void seedGoalTemplates(Repository& repo, const Json& templates, TimePoint now) {
  if (!templates.is_array()) return;
  const Rows types = loadTypes(repo);
  std::map<std::string, std::string, std::less<>> seeded;  // template key → goal id
  const std::string at = localIsoTime(now);
  long long sort = 0;
  for (const Json& tpl : templates) {
    if (!tpl.is_object()) continue;
    const std::string code = textOf(tpl, "type");
    const bool known = std::any_of(types.begin(), types.end(), [&](const Row& t) { return textOf(t, "code") == code; });
    // A skipped template leaves no key behind, so children that name it are seeded without a
    // parent.
    if (!known) continue;
    Goal goal;
    goal.status = "proposed";
    goal.createdBy = "program";
    goal.typeCode = code;
    const std::string title = trim(textOf(tpl, "title"));
    goal.title = title.empty() ? code : utf8Prefix(title, 120);
    goal.kind = textOf(tpl, "kind") == "daily" ? "daily" : "target";
    goal.field = trim(textOf(tpl, "field"));
    goal.item = trim(textOf(tpl, "item"));
    goal.note = textOf(tpl, "note");
    // Empty keys are never stored in the map, so an empty parent finds nothing.
    if (const auto parent = seeded.find(textOf(tpl, "parent")); parent != seeded.end()) goal.parentId = parent->second;
    if (goal.kind == "daily") {
      const std::string op = textOf(tpl, "op");
      goal.op = op == ">=" || op == "<=" ? op : "<=";
      goal.target = numberIn(tpl, "target").value_or(0);
    } else {
      if (const auto delta = numberIn(tpl, "delta")) goal.delta = round1(*delta);
      // The bound keeps llround within the range of its result type; a larger number leaves the
      // duration unset.
      if (const auto days = numberIn(tpl, "days"); days && std::fabs(*days) < 1e9) goal.days = std::llround(*days);
    }
    goal.createdAt = at;
    goal.sort = sort++;
    // saveGoal writes the new id into `goal`, so the key can be recorded only after this call.
    saveGoal(repo, goal);
    const std::string key = textOf(tpl, "key");
    if (!key.empty()) seeded[key] = goal.id;
  }
}

}  // namespace velun
