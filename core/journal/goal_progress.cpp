/*
 * Works out progress afresh from a goal's points and stores nothing. goalProgress chooses how far
 * back to read by the goal's kind, fetches the points and passes them to goalProgressOf, which
 * sends "daily" goals to per-day sums and the others to the way from start to target. The points
 * must come in time order, because the target branch takes the first as a fallback start and the
 * last as the newest value.
 */
#include "core/journal/goal_progress.hpp"

#include <algorithm>
#include <chrono>
#include <map>

#include "core/common/time.hpp"

namespace velun {
namespace {

using std::chrono::hours;

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

GoalProgress dailyProgress(const Goal& goal, const std::vector<GoalPoint>& points, TimePoint now) {
  GoalProgress p;
  p.kind = "daily";
  // By the date the record itself carries: a record keeps the day it was written for.
  std::map<std::string, double, std::less<>> sums;
  for (const GoalPoint& point : points) sums[point.at.substr(0, 10)] += point.v;
  const bool at_least = goal.op == ">=";
  const auto ok = [&](double x) { return at_least ? x >= goal.target : x <= goal.target; };
  const std::string today = localDate(now);
  if (const auto found = sums.find(today); found != sums.end()) p.today = found->second;
  // With no records today the sum stays 0, so a "<=" norm of 20 is met and a ">=" norm of 20 is
  // not.
  p.todayOk = ok(p.today);
  p.near = !at_least && 0.9 * goal.target <= p.today && p.today <= goal.target;
  for (const auto& [date, sum] : sums) {
    // Today is not over, so it stays out of the week's count; days without records have no entry
    // in the sums and do not count either.
    if (date == today) continue;
    ++p.days;
    if (ok(sum)) ++p.daysOk;
  }
  return p;
}

GoalProgress targetProgress(const Goal& goal, const std::vector<GoalPoint>& points, TimePoint now) {
  GoalProgress p;
  p.kind = "target";
  p.start = goal.startValue;
  if (!p.start && !points.empty()) p.start = points.front().v;
  // Leaves `current` empty, which goalProgressText and targetNudge read as "no measurements".
  if (points.empty() || !p.start) return p;

  // The week is counted back from the last point, not from `now`, so a pause in records does not
  // empty it.
  const TimePoint last = points.back().instant;
  double sum = 0;
  for (const GoalPoint& point : points) {
    if (point.instant > last - hours(24 * 7)) {
      sum += point.v;
      ++p.n;
    }
  }
  p.smoothed = p.n >= 3;
  p.current = p.smoothed ? sum / p.n : points.back().v;

  const double change = goal.target - *p.start;
  // From 90 to 86 with 89 now: -1 / -4 = 0.25. A goal with nothing to change counts as fully done
  // instead of dividing by zero.
  p.pct = change == 0 ? 1.0 : clamp01((*p.current - *p.start) / change);
  const auto start_at = parseIsoTime(goal.startAt);
  const auto due_at = parseIsoTime(goal.dueAt);
  if (start_at && due_at && *due_at > *start_at) {
    p.plan = clamp01(std::chrono::duration<double>(now - *start_at).count() /
                     std::chrono::duration<double>(*due_at - *start_at).count());
  }
  p.reached = change < 0 ? *p.current <= goal.target : *p.current >= goal.target;
  // A tenth of slack: at a plan of 0.5 the goal is behind only below 0.4.
  p.behind = p.plan && p.pct < *p.plan - 0.1;
  p.overdue = due_at && now > *due_at;
  return p;
}

}  // namespace

std::string dailyGoalSince(TimePoint now) { return localIsoTime(localTimeOnDay(now, 0, 0, -7)); }

GoalProgress goalProgressOf(const Goal& goal, const std::vector<GoalPoint>& points, TimePoint now) {
  return goal.kind == "daily" ? dailyProgress(goal, points, now) : targetProgress(goal, points, now);
}

GoalProgress goalProgress(const Repository& repo, const Goal& goal, TimePoint now) {
  const std::string since = goal.kind == "daily" ? dailyGoalSince(now) : goal.startAt;
  return goalProgressOf(goal, goalPoints(repo, goal, since).points, now);
}

Json goalProgressToJson(const GoalProgress& p) {
  const auto orNull = [](const std::optional<double>& v) { return v ? Json(*v) : Json(); };
  if (p.kind == "daily") {
    return {{"kind", "daily"}, {"today", p.today}, {"todayOk", p.todayOk}, {"near", p.near},
            {"daysOk", p.daysOk}, {"days", p.days}};
  }
  return {{"kind", "target"}, {"start", orNull(p.start)},   {"current", orNull(p.current)},
          {"smoothed", p.smoothed}, {"n", p.n},             {"pct", p.pct},
          {"plan", orNull(p.plan)}, {"reached", p.reached}, {"behind", p.behind},
          {"overdue", p.overdue}};
}

}  // namespace velun
