#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/clock.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// A goal of a program, computed from the journal: a value by a date ("target") or a daily norm ("daily").
struct Goal {
  std::string id;
  std::string profileId;
  std::string parentId;
  std::string title;
  std::string kind = "target";
  std::string typeCode;
  std::string field;  // '' = the type's main field
  std::string item;   // '' = records of every item count
  std::string op;     // daily: "<=" or ">="
  double target = 0;
  std::optional<double> startValue;
  std::string startAt;
  std::string dueAt;
  std::string status = "active";
  std::string note;
  std::string createdBy = "user";
  std::string reportedAt;
  std::string reportedMark;
  std::optional<double> delta;      // templates and proposals: change from the current value
  std::optional<long long> days;    // and its duration
  long long sort = 0;
  bool isTest = false;
  std::string createdAt;
  bool deleted = false;
};

/// One measurement a goal counts.
struct GoalPoint {
  std::string at;  // as stored, with its own offset
  TimePoint instant;
  double v = 0;
};

/// What a goal's points were read from: the type's code, the field and the points in time order.
struct GoalPoints {
  std::string typeCode;
  std::string field;
  std::vector<GoalPoint> points;
};

/// The status as people read it: "идёт", "предложена", …; the status itself when unknown.
[[nodiscard]] std::string goalStatusLabel(std::string_view status);

[[nodiscard]] Goal goalFromRow(const Row& row);
/// Every column, as the local API hands goals out.
[[nodiscard]] Json goalToJson(const Goal& goal);

/// The program's goals that are not deleted: only proposed and active ones unless `all`; test ones only
/// in test mode. Top-level goals first, then by `sort` and creation time.
[[nodiscard]] std::vector<Goal> listGoals(const Repository& repo, bool all = false);

/// Writes every column with a fresh stamp; a goal without an id gets a new one (set in `goal`).
void saveGoal(Repository& repo, Goal& goal);

/// A goal of the program named by an id prefix (4–36 hex digits or hyphens, exactly one goal), else by
/// its title ignoring case. Short or shared prefixes name nothing: "a" must not pick a goal to delete.
[[nodiscard]] std::optional<Goal> findGoal(const Repository& repo, std::string_view id_or_title);

/// Current records of the goal's type (active types only) at or after `since` (stored time, compared as
/// instants; '' = from 1970), in time order, with the number of the goal's field. Records of another
/// item (when the goal names one) and records without a number are left out.
[[nodiscard]] GoalPoints goalPoints(const Repository& repo, const Goal& goal, std::string_view since = "");

}  // namespace velun
