/*
 * Sorts food records by time and groups them into meals in two passes, working on indices into the
 * caller's list. The first pass opens meals with full records and sets early small bites aside.
 * The second needs every meal start known, and puts each set-aside bite into the meal that follows
 * it or into `small`.
 */
#include "core/journal/meal_grouping.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

namespace velun {
namespace {

// Rounds to whole milliseconds, so fractional gaps count: 7.5 minutes become 450000 ms.
std::chrono::milliseconds minutesSpan(double minutes) {
  return std::chrono::milliseconds(static_cast<long long>(std::llround(minutes * 60'000)));
}

}  // namespace

bool isSmallBite(const FoodBite& bite, double min_carbs) { return min_carbs > 0 && bite.carbs && *bite.carbs < min_carbs; }

MealGroups groupMeals(std::span<const FoodBite> food, double gap_minutes, double min_carbs) {
  std::vector<size_t> order(food.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Stable, so records of the same time keep the caller's order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return food[a].at < food[b].at; });
  const auto gap = minutesSpan(gap_minutes);

  MealGroups groups;
  std::vector<size_t> set_aside;
  for (size_t index : order) {
    const TimePoint at = food[index].at;
    // The gap runs from the meal's first record, not its latest: with a gap of 20, records at
    // 12:00, 12:15 and 12:25 give two meals, because 25 exceeds 20. Small bites inside the gap
    // join here too.
    if (!groups.meals.empty() && at - groups.meals.back().t0 <= gap) {
      groups.meals.back().records.push_back(index);
    } else if (isSmallBite(food[index], min_carbs)) {
      set_aside.push_back(index);
    } else {
      groups.meals.push_back({at, {index}});
    }
  }

  // A bite eaten just before a meal is part of it (one logged at the meal's very minute too); several
  // such bites stay in their own order.
  std::vector<size_t> joined_front(groups.meals.size(), 0);
  for (size_t index : set_aside) {
    const TimePoint at = food[index].at;
    // Binary search works because meals were opened in time order.
    auto meal = std::lower_bound(groups.meals.begin(), groups.meals.end(), at,
                                 [](const GroupedMeal& m, TimePoint time) { return m.t0 < time; });
    if (meal != groups.meals.end() && meal->t0 - at <= gap) {
      const auto meal_index = static_cast<size_t>(meal - groups.meals.begin());
      meal->records.insert(meal->records.begin() + static_cast<std::ptrdiff_t>(joined_front[meal_index]++), index);
    } else {
      groups.small.push_back(index);
    }
  }
  return groups;
}

}  // namespace velun
