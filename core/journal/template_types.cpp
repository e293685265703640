/*
 * Holds the ready-made type definitions as JSON text and hands out copies by code. byCode parses a
 * list once, on first use, and completes the types measured in load points with the shared fields
 * and hint, so the tables below do not spell those out. builtInType looks in the general list;
 * weightProgramType looks in the weight-loss list first and falls back to builtInType. Both give
 * null when the code is found nowhere.
 */
#include "core/journal/template_types.hpp"

#include <map>
#include <string>

namespace velun {
namespace {

// Minutes and intensity give load points, so strength and cardio add up on one chart.
const char* const LOAD_FIELDS = R"([
  {"code": "minutes", "name": "Минуты", "kind": "number", "unit": "мин"},
  {"code": "intensity", "name": "Интенсивность", "kind": "enum", "options": ["лёгкая", "умеренная", "высокая"]},
  {"code": "points", "name": "Баллы нагрузки", "kind": "number", "unit": "балл",
   "formula": {"mul": "minutes", "by": "intensity", "k": {"лёгкая": 0.5, "умеренная": 1, "высокая": 2}}}
])";

// Becomes the `hint` of the types measured in load points. The intensity words here are the
// options of LOAD_FIELDS and also the keys of the weights in its formula, so renaming one means
// changing all three places.
const char* const LOAD_HINT =
    "Минуты и интенсивность — всегда. Не сказаны — оценка по смыслу и код поля в assumed: "
    "20 приседаний ≈ 1 мин, умеренная; спокойная ходьба — лёгкая; быстрая ходьба, лестница, в гору — "
    "умеренная или высокая по словам о тяжести; бег — высокая.";

// Two rules hold across these entries. `main_field` names a field by its code; for "points" that
// field is not listed here but appended by byCode. `options` is an array of words for an enum and
// a min/max object for a scale, and fieldKindCaption relies on that difference. Where a type gives
// in_journal, as "food" does, it gives it to all its fields, because fieldShownInJournal stops
// falling back to the main field once one of them is set.
const char* const BUILT_IN_TYPES = R"([
  {"code": "glucose", "name": "Сахар", "has_items": 0, "main_field": "value", "grp": "Сахар",
   "threshold_rel": 0.2, "band_low": 3, "band_high": 8.5,
   "fields": [
     {"code": "value", "name": "Глюкоза", "kind": "number", "unit": "ммоль/л", "required": 1},
     {"code": "context", "name": "Когда", "kind": "enum",
      "options": ["натощак", "до еды", "после еды", "перед сном", "ночью", "другое"]},
     {"code": "after_food_h", "name": "Часов после еды", "kind": "number", "unit": "ч"},
     {"code": "device", "name": "Прибор", "kind": "text"}]},
  {"code": "food", "name": "Еда", "has_items": 1, "main_field": "carbs", "grp": "Еда", "aggregate": "day",
   "fields": [
     {"code": "carbs", "name": "Углеводы", "kind": "number", "unit": "г", "from_item": 1, "short": "У", "in_journal": 1},
     {"code": "fat", "name": "Жиры", "kind": "number", "unit": "г", "from_item": 1, "short": "Ж", "in_journal": 0},
     {"code": "protein", "name": "Белки", "kind": "number", "unit": "г", "from_item": 1, "short": "Б", "in_journal": 0},
     {"code": "kcal", "name": "Калории", "kind": "number", "unit": "ккал", "from_item": 1, "short": "ккал",
      "in_journal": 1}]},
  {"code": "med", "name": "Лекарство", "has_items": 1, "main_field": "dose", "grp": "Лекарства",
   "fields": [
     {"code": "dose", "name": "Доза", "kind": "text"},
     {"code": "taken", "name": "Принял", "kind": "bool", "required": 1}]},
  {"code": "smoke", "name": "Курево", "has_items": 1, "main_field": "value", "grp": "Курево", "aggregate": "hour_day",
   "fields": [{"code": "value", "name": "Штук", "kind": "int", "unit": "шт", "required": 1}]},
  {"code": "symptom", "name": "Симптом", "has_items": 1, "main_field": "present", "grp": "Самочувствие",
   "fields": [
     {"code": "present", "name": "Есть", "kind": "bool", "required": 1},
     {"code": "intensity", "name": "Сила", "kind": "scale", "options": {"min": 0, "max": 3}},
     {"code": "where", "name": "Где", "kind": "text"},
     {"code": "character", "name": "Какая", "kind": "text"}]},
  {"code": "strength", "name": "Силовая", "has_items": 1, "main_field": "points", "grp": "Нагрузка",
   "aggregate": "day", "combine": 1,
   "fields": [
     {"code": "reps", "name": "Повторы", "kind": "int"},
     {"code": "sets", "name": "Подходы", "kind": "int"},
     {"code": "weight", "name": "Вес снаряда", "kind": "number", "unit": "кг"}]},
  {"code": "cardio", "name": "Кардио", "has_items": 1, "main_field": "points", "grp": "Нагрузка",
   "aggregate": "day", "combine": 1,
   "fields": [
     {"code": "km", "name": "Расстояние", "kind": "number", "unit": "км"},
     {"code": "pulse", "name": "Пульс", "kind": "int", "unit": "уд/мин"}]},
  {"code": "sleep", "name": "Сон", "has_items": 0, "main_field": "what", "grp": "Сон",
   "fields": [{"code": "what", "name": "Что", "kind": "enum", "options": ["лёг", "проснулся", "не спал"], "required": 1}]},
  {"code": "stool", "name": "Стул", "has_items": 0, "main_field": "was", "grp": "Самочувствие", "in_filter": 0,
   "fields": [
     {"code": "was", "name": "Был", "kind": "bool", "required": 1},
     {"code": "consistency", "name": "Консистенция", "kind": "text"}]},
  {"code": "lab", "name": "Анализ", "has_items": 1, "main_field": "value", "grp": "Анализы", "chart": "none",
   "fields": [
     {"code": "value", "name": "Значение", "kind": "number", "required": 1},
     {"code": "unit", "name": "Единица", "kind": "text"},
     {"code": "lab", "name": "Где сдавал", "kind": "text"}]},
  {"code": "pressure", "name": "Давление", "has_items": 0, "main_field": "sys", "grp": "Давление", "in_filter": 0,
   "fields": [
     {"code": "sys", "name": "Верхнее", "kind": "int", "unit": "мм рт. ст.", "required": 1},
     {"code": "dia", "name": "Нижнее", "kind": "int", "unit": "мм рт. ст.", "required": 1},
     {"code": "pulse", "name": "Пульс", "kind": "int", "unit": "уд/мин"}]},
  {"code": "weight", "name": "Вес", "has_items": 0, "main_field": "value", "grp": "Вес", "in_filter": 0,
   "fields": [{"code": "value", "name": "Вес", "kind": "number", "unit": "кг", "required": 1}]}
])";

// The weight-loss program weighs more carefully and counts calories first.
const char* const WEIGHT_PROGRAM_VARIANTS = R"([
  {"code": "weight", "name": "Вес", "has_items": 0, "main_field": "value", "grp": "Вес", "threshold_abs": 1,
   "fields": [
     {"code": "value", "name": "Вес", "kind": "number", "unit": "кг", "required": 1},
     {"code": "context", "name": "Когда", "kind": "enum", "options": ["утром натощак", "днём", "вечером"]}]},
  {"code": "food", "name": "Еда", "has_items": 1, "main_field": "kcal", "grp": "Еда", "aggregate": "day",
   "fields": [
     {"code": "kcal", "name": "Калории", "kind": "number", "unit": "ккал", "from_item": 1, "short": "ккал",
      "in_journal": 1},
     {"code": "protein", "name": "Белки", "kind": "number", "unit": "г", "from_item": 1, "short": "Б", "in_journal": 1},
     {"code": "fat", "name": "Жиры", "kind": "number", "unit": "г", "from_item": 1, "short": "Ж", "in_journal": 0},
     {"code": "carbs", "name": "Углеводы", "kind": "number", "unit": "г", "from_item": 1, "short": "У", "in_journal": 0}]},
  {"code": "hunger", "name": "Голод", "has_items": 0, "main_field": "level", "grp": "Самочувствие",
   "fields": [{"code": "level", "name": "Сила", "kind": "scale", "options": {"min": 0, "max": 3}, "required": 1}]}
])";

// Turns one of the lists above into a map from code to definition. Text that is not valid JSON
// makes the parse throw at the first lookup, not at program start. The transparent comparator lets
// callers search by string_view without building a string.
std::map<std::string, Json, std::less<>> byCode(const char* list) {
  std::map<std::string, Json, std::less<>> types;
  for (Json& type : Json::parse(list)) {
    // The main field serves as the mark of a load type: "strength" and "cardio" have "points"
    // there, and no separate flag exists.
    if (type["main_field"] == "points") {
      type["hint"] = LOAD_HINT;
      // Without this step the main field "points" would name a field the type does not have. The
      // shared fields go after the type's own, so "strength" ends up with reps, sets, weight,
      // minutes, intensity, points. By the shared formula 30 minutes at "высокая", weight 2, make
      // 60 points.
      for (const Json& field : Json::parse(LOAD_FIELDS)) type["fields"].push_back(field);
    }
    // The code is copied out first because the whole definition is moved away on the next line.
    std::string code = type["code"].get<std::string>();
    // Codes must be unique within a list: a later entry with the same code would replace the
    // earlier one.
    types[code] = std::move(type);
  }
  return types;
}

// Returns a copy, so a caller may change the definition it gets without touching the shared map.
Json lookup(const std::map<std::string, Json, std::less<>>& types, std::string_view code) {
  auto found = types.find(code);
  return found == types.end() ? Json(nullptr) : found->second;
}

}  // namespace

Json builtInType(std::string_view code) {
  // Built once for the whole run; a local static is initialised on the first call, and concurrent
  // first calls wait for it.
  static const auto types = byCode(BUILT_IN_TYPES);
  return lookup(types, code);
}

// A variant replaces the built-in definition as a whole; nothing is merged. So "weight" gets its
// threshold_abs of 1 here, and isSignificant counts a change from 70 to 71; the built-in "weight"
// sets no threshold, and the default asks for 0.2 * 141 / 2 = 14.1. "glucose" has no variant and
// comes from the built-in list, while "hunger" exists as a variant only.
Json weightProgramType(std::string_view code) {
  static const auto variants = byCode(WEIGHT_PROGRAM_VARIANTS);
  Json variant = lookup(variants, code);
  return variant.is_null() ? builtInType(code) : variant;
}

}  // namespace velun
