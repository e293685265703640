#pragma once

#include <string_view>

#include "core/common/clock.hpp"
#include "core/journal/meal_analysis.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// What a report over [from, to) hands the meal analysis: the current records from a day before the
/// period to a day after it (test records only with `with_test`), the program's types, and every
/// prediction made in that window. Readings of the curve come without their `data`.
[[nodiscard]] MealInput readMealInput(const Repository& repo, TimePoint from, TimePoint to,
                                      const OrderedJson& settings = OrderedJson::object(), bool with_test = false);

/// The same for bounds given as local ISO texts; an unreadable bound is a UserError.
[[nodiscard]] MealInput readMealInput(const Repository& repo, std::string_view from, std::string_view to,
                                      const OrderedJson& settings = OrderedJson::object(), bool with_test = false);

/// The analysis with only the meals that start in [from, to), numbered again from 1.
[[nodiscard]] Json mealsInPeriod(Json analysis, TimePoint from, TimePoint to);

}  // namespace velun
