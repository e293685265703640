#pragma once

#include <optional>
#include <string>

#include "core/common/clock.hpp"
#include "core/journal/goals.hpp"

namespace velun {

/// How far a goal has come, worked out from the journal whenever it is shown.
struct GoalProgress {
  std::string kind;  // "daily" or "target"
  // Daily: today's sum against the norm, and the other days of the last week that have records.
  double today = 0;
  bool todayOk = false;
  bool near = false;  // a "<=" norm with today within its last tenth
  int daysOk = 0;
  int days = 0;
  // Target: start and current value (the mean of the last week when it holds three points), the share of
  // the way done and the share of the time spent.
  std::optional<double> start;
  std::optional<double> current;
  bool smoothed = false;
  int n = 0;
  double pct = 0;
  std::optional<double> plan;
  bool reached = false;
  bool behind = false;
  bool overdue = false;
};

/// The progress from the goal's points (as goalPoints gives them) at `now`.
[[nodiscard]] GoalProgress goalProgressOf(const Goal& goal, const std::vector<GoalPoint>& points, TimePoint now);

/// The progress at `now`, reading the goal's points from the journal.
[[nodiscard]] GoalProgress goalProgress(const Repository& repo, const Goal& goal, TimePoint now);

/// Where the daily goal's points begin: local midnight seven days before `now`, as stored time.
[[nodiscard]] std::string dailyGoalSince(TimePoint now);

/// The progress as the local API hands it out.
[[nodiscard]] Json goalProgressToJson(const GoalProgress& progress);

}  // namespace velun
