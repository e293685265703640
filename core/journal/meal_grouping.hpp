#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/common/clock.hpp"

namespace velun {

/// What grouping needs of a food record: its time and its carbohydrates (none when not a number).
struct FoodBite {
  TimePoint at;
  std::optional<double> carbs;
};

/// One meal: the time of its first full record and its records as indices into the grouped list,
/// small bites that joined it first.
struct GroupedMeal {
  TimePoint t0;
  std::vector<size_t> records;
};

struct MealGroups {
  std::vector<GroupedMeal> meals;  // in time order
  std::vector<size_t> small;       // small bites that joined no meal, in time order
};

/// Whether a record is a small bite: fewer carbohydrates than `min_carbs` (0 turns the rule off).
[[nodiscard]] bool isSmallBite(const FoodBite& bite, double min_carbs);

/// Groups food records into meals: a record within `gap_minutes` after a meal's first record belongs
/// to it; a small bite that starts nothing joins the first meal starting within the gap after it.
[[nodiscard]] MealGroups groupMeals(std::span<const FoodBite> food, double gap_minutes, double min_carbs);

}  // namespace velun
