#pragma once

// Hand-built journal records for the meal analysis tests: a day in Moscow time, records made by time
// of day ("12:05"), a program with a curve and a food type.

#include <string>
#include <vector>

#include "core/common/time.hpp"
#include "core/journal/meal_analysis.hpp"

namespace velun::testing {

inline TimePoint clockOn(const std::string& hhmm, int day = 5) {
  return *parseIsoTime("2025-03-0" + std::to_string(day) + "T" + hhmm + ":00+03:00");
}

inline Rows mealTypes() {
  return {
      {{"code", "glucose"}, {"name", "Сахар"}, {"threshold_rel", 0.2}},
      {{"code", "food"},
       {"name", "Еда"},
       {"fields",
        {{{"code", "carbs"}, {"name", "Углеводы"}, {"unit", "г"}, {"from_item", 1}},
         {{"code", "kcal"}, {"name", "Калории"}, {"unit", "ккал"}, {"from_item", 1}},
         {{"code", "note"}, {"name", "Заметка"}, {"from_item", 0}}}}},
  };
}

/// Builds records by time of day; ids are "r1", "r2", … in the order made.
class MealDiary {
 public:
  // Room enough that the references handed out stay valid while a test adds records.
  MealDiary() { records.reserve(256); }

  MealRecord& reading(const std::string& time, double value, int day = 5) {
    MealRecord& record = add("glucose", "Сахар", time, day);
    record.value = value;
    return record;
  }

  MealRecord& food(const std::string& time, const std::string& name, double carbs, int day = 5) {
    MealRecord& record = add("food", "Еда", time, day);
    record.itemId = "item:" + name;
    record.itemName = name;
    record.amount = 100;
    record.unit = "г";
    record.value = carbs;
    record.data = {{"carbs", carbs}, {"kcal", carbs * 4}};
    return record;
  }

  /// A record of another type; `from` makes it a span ("11:30" to `time`).
  MealRecord& other(const std::string& code, const std::string& time, const std::string& from = "", int day = 5) {
    MealRecord& record = add(code, code, time, day);
    if (!from.empty()) record.atFrom = clockOn(from, day);
    return record;
  }

  MealRecord& sleepless(const std::string& time, int day = 5) {
    MealRecord& record = add("sleep", "Сон", time, day);
    record.data = {{"what", "не спал"}};
    return record;
  }

  [[nodiscard]] Json analyze(const OrderedJson& settings = OrderedJson::object(), const Rows& predictions = {}) const {
    MealInput input;
    input.events = records;
    input.types = mealTypes();
    input.predictions = predictions;
    input.settings = settings;
    return analyzeMeals(input);
  }

  std::vector<MealRecord> records;

 private:
  MealRecord& add(const std::string& code, const std::string& type_name, const std::string& time, int day) {
    MealRecord& record = records.emplace_back();
    record.id = "r" + std::to_string(records.size());
    record.at = clockOn(time, day);
    record.typeCode = code;
    record.typeName = type_name;
    return record;
  }
};

}  // namespace velun::testing
