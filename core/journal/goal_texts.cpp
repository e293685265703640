/*
 * Puts goals and their progress into Russian phrases for the assistant and decides when a goal is
 * worth bringing up. goalsContext describes the proposed and active goals without changing them.
 * goalNudges takes the types just written to, computes progress for the active goals on them, asks
 * dailyNudge or targetNudge for a reason, and saves the goal before handing out the text. The
 * memory between calls is in the goal itself: reportedAt restarts the week of silence, and
 * reportedMark holds a date with a reason for daily goals or the last milestone number for target
 * goals.
 */
#include "core/journal/goal_texts.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

using std::chrono::hours;

std::string percent(double share) { return std::to_string(std::lround(share * 100)) + "%"; }

std::string signedNumber(double value) {
  // The sign is written here and the number passed without it, so it cannot appear twice.
  return (value < 0 ? "−" : "+") + goalNumber(std::fabs(value));
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Time since the goal was last mentioned, else since it started, else since it was made.
std::optional<TimePoint::duration> elapsedSince(const Goal& goal, TimePoint now) {
  // The first time that is set decides. If it cannot be parsed, the later ones are not tried and
  // the week never counts as passed.
  for (const std::string* at : {&goal.reportedAt, &goal.startAt, &goal.createdAt}) {
    if (at->empty()) continue;
    const auto then = parseIsoTime(*at);
    if (!then) return std::nullopt;
    return now - *then;
  }
  return std::nullopt;
}

// A reason to speak. An empty `mark` or `status` leaves the goal's stored value as it is.
struct Nudge {
  std::string reason;
  std::optional<std::string> mark;
  std::optional<std::string> status;
};

std::optional<Nudge> dailyNudge(const Goal& goal, const GoalProgress& p, bool week_passed, const std::string& day) {
  // A mark of today, whatever its reason, silences the near, met and weekly reasons below. The
  // exceeded reason checks only its own mark, so going over a maximum is still told after ":near"
  // was told the same day.
  const bool said_today = startsWith(goal.reportedMark, day);
  if (!p.todayOk && goal.reportedMark != day + ":over") {
    // Not having reached a minimum yet is how a day goes; only a maximum passed is news.
    if (goal.op == ">=") return std::nullopt;
    return Nudge{"норма дня превышена", day + ":over", std::nullopt};
  }
  if (p.near && !said_today) return Nudge{"до нормы дня осталось меньше 10%", day + ":near", std::nullopt};
  if (goal.op == ">=" && p.todayOk && !said_today) return Nudge{"норма дня выполнена", day + ":ok", std::nullopt};
  if (week_passed && !said_today) return Nudge{"неделю не говорили о цели — итог недели", day + ":week", std::nullopt};
  return std::nullopt;
}

// The whole mark must be a number: "2" gives 2, while an empty mark makes stoi throw and a daily
// mark stops at the dash after the year, both giving 0.
int milestoneMark(const std::string& mark) {
  try {
    size_t used = 0;
    const int value = std::stoi(mark, &used);
    return used == mark.size() ? value : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

std::optional<Nudge> targetNudge(const Goal& goal, const GoalProgress& p, bool week_passed) {
  if (!p.current) return std::nullopt;
  // A hair below a quarter from rounding in the mean is still that quarter.
  const int milestone = static_cast<int>(std::floor(p.pct * 4 + 1e-9));
  // Comes before the milestones, so a finished goal is congratulated rather than told "100%". The
  // new status takes it out of later calls, which look only at active goals.
  if (p.reached) return Nudge{"цель достигнута — поздравь и спроси, ставить ли следующую", std::nullopt, "achieved"};
  // Only a higher milestone counts: a jump from 20% to 60% gives one reason, for 50%, and slipping
  // back and passing 50% again gives none.
  if (milestone > milestoneMark(goal.reportedMark)) {
    return Nudge{"пройдена веха: " + std::to_string(milestone * 25) + "% пути", std::to_string(milestone), std::nullopt};
  }
  // No mark is needed here: saving the goal renews reportedAt, so this can return only after
  // another week.
  if (p.behind && week_passed) {
    return Nudge{"отстаёт от плана — скажи спокойно, без давления, и что можно сдвинуть срок", std::nullopt, std::nullopt};
  }
  // Setting "failed" ends the goal's active life, so a passed deadline is told once.
  if (p.overdue) {
    return Nudge{"срок прошёл, цель не достигнута — спроси: продлить, изменить или снять", std::nullopt, "failed"};
  }
  if (week_passed) return Nudge{"неделю не говорили о цели — короткий итог", std::nullopt, std::nullopt};
  return std::nullopt;
}

}  // namespace

std::string goalNumber(std::optional<double> value) { return formatNumber(value, 1); }

std::string storedDayMonth(std::string_view stored) {
  // Only the two dashes and the length are checked; month 01 and day 31 come out as "31.01".
  if (stored.size() < 10 || stored[4] != '-' || stored[7] != '-') return "";
  return std::string(stored.substr(8, 2)) + "." + std::string(stored.substr(5, 2));
}

std::string goalProgressText(const Goal& goal, const GoalProgress& p) {
  if (p.kind == "daily") {
    std::string text = "сегодня " + goalNumber(p.today) + " (" + (goal.op == ">=" ? "≥ " : "≤ ") +
                       goalNumber(goal.target) + ")";
    if (p.days > 0) {
      text += "; в норме " + std::to_string(p.daysOk) + " дн. из " + std::to_string(p.days) + " за неделю";
    }
    return text;
  }
  // For a target goal `current` is empty exactly when there were no points; a start can still be
  // known from the goal itself.
  if (!p.current) {
    if (!p.start) return "с " + storedDayMonth(goal.startAt) + ": замеров пока нет";
    return "старт " + goalNumber(p.start) + " (" + storedDayMonth(goal.startAt) +
           "); новых замеров после постановки пока нет";
  }
  std::string text = goalNumber(p.start) + " → " + goalNumber(goal.target) + ", сейчас " + goalNumber(p.current);
  if (p.smoothed) text += " (среднее за 7 дн., замеров: " + std::to_string(p.n) + ")";
  text += ": пройдено " + percent(p.pct);
  if (p.plan) {
    text += ", по плану " + percent(*p.plan);
    // Once the target is reached, keeping to the plan no longer matters and the remark is left
    // out.
    if (!p.reached) text += p.behind ? " — отстаёт" : " — в графике";
  }
  return text;
}

std::string goalLine(const Goal& goal) {
  std::string line = "[" + goal.id.substr(0, 8) + "] «" + goal.title + "»";
  if (!goal.parentId.empty()) line += " (подцель " + goal.parentId.substr(0, 8) + ")";
  line += " — " + goal.typeCode;
  if (!goal.item.empty()) line += " " + goal.item;
  if (!goal.field.empty()) line += "." + goal.field;
  if (goal.kind == "daily") {
    line += ", в день " + goal.op + " " + goalNumber(goal.target);
  } else if (goal.status == "proposed" && goal.delta) {
    line += ", " + signedNumber(*goal.delta);
    if (goal.days) line += " за " + std::to_string(*goal.days) + " дн.";
    line += " от текущего";
  } else {
    line += ", " + goalNumber(goal.target);
    if (!goal.dueAt.empty()) line += " к " + storedDayMonth(goal.dueAt);
  }
  return line;
}

std::string goalsContext(const Repository& repo, TimePoint now) {
  const std::vector<Goal> goals = listGoals(repo);
  if (goals.empty()) return "";
  std::string block =
      "[Цели (заговаривай о них, только когда в ответе записи есть «[Цель — повод сказать]» или пользователь "
      "спросил):";
  for (const Goal& goal : goals) {
    block += "\n" + goalLine(goal) + " — " + goalStatusLabel(goal.status);
    // Reads the journal once for each active goal; proposed ones show only their line and status.
    if (goal.status == "active") block += ": " + goalProgressText(goal, goalProgress(repo, goal, now));
    if (!goal.reportedAt.empty()) block += "; говорил о ней " + storedDayMonth(goal.reportedAt);
  }
  return block + "]";
}

std::vector<std::string> goalNudges(Repository& repo, const std::vector<std::string>& type_ids, TimePoint now) {
  std::vector<std::string> codes;
  for (const std::string& id : type_ids) {
    const Json code = repo.db().scalar("SELECT code FROM types WHERE id = ?", {id});
    // Codes are used only to test membership, so repeated ids do not repeat a goal's text.
    if (code.is_string()) codes.push_back(code.get<std::string>());
  }
  std::vector<std::string> texts;
  if (codes.empty()) return texts;
  const std::string day = localDate(now);
  // A copy on purpose: its mark, status and time are changed below and saved.
  for (Goal goal : listGoals(repo)) {
    if (goal.status != "active" || std::find(codes.begin(), codes.end(), goal.typeCode) == codes.end()) continue;
    const GoalProgress progress = goalProgress(repo, goal, now);
    const auto elapsed = elapsedSince(goal, now);
    const bool week_passed = elapsed && *elapsed > std::chrono::duration_cast<TimePoint::duration>(hours(24 * 7));
    const auto nudge = goal.kind == "daily" ? dailyNudge(goal, progress, week_passed, day)
                                            : targetNudge(goal, progress, week_passed);
    if (!nudge) continue;
    if (nudge->status) goal.status = *nudge->status;
    if (nudge->mark) goal.reportedMark = *nudge->mark;
    // Renewed for every reason given, with or without a mark, so the week of silence starts again.
    goal.reportedAt = localIsoTime(now);
    saveGoal(repo, goal);
    texts.push_back("«" + goal.title + "»: " + nudge->reason + ". " + goalProgressText(goal, progress));
  }
  return texts;
}

}  // namespace velun
