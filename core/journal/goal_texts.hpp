#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/clock.hpp"
#include "core/journal/goal_progress.hpp"

namespace velun {

/// A goal number: one decimal with a comma, "—" when there is none.
[[nodiscard]] std::string goalNumber(std::optional<double> value);

/// "DD.MM" from the date part of a stored time; '' when the text holds no date.
[[nodiscard]] std::string storedDayMonth(std::string_view stored);

/// The progress in words: "сегодня 18 (≤ 20); в норме 3 дн. из 5 за неделю", "90 → 86, сейчас 89,2 …".
[[nodiscard]] std::string goalProgressText(const Goal& goal, const GoalProgress& progress);

/// One line naming the goal for the model: "[a1b2c3d4] «…» — weight, 86 к 31.01".
[[nodiscard]] std::string goalLine(const Goal& goal);

/// The goals block of the assistant's context; '' when no goal is proposed or active.
[[nodiscard]] std::string goalsContext(const Repository& repo, TimePoint now);

/// Reasons to mention goals after records of these types (ids) were written, one text each; the goals
/// remember what they were mentioned for, so one occasion gives one reason.
std::vector<std::string> goalNudges(Repository& repo, const std::vector<std::string>& type_ids, TimePoint now);

}  // namespace velun
