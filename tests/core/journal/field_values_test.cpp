/*
 * Checks how raw journal input becomes stored field values and which messages a refused value
 * produces. One test feeds coerceFieldValue a single field description at a time. The other two
 * pass whole records through checkFieldValues, which joins a record's problems into one message
 * and gathers accepted values in data. The Russian texts are compared exactly, so a change of
 * wording or of the order of problems fails here.
 */
#include "core/journal/field_values.hpp"

#include <gtest/gtest.h>

#include "core/journal/template_types.hpp"

namespace velun {
namespace {

// A type with one field of every kind, as loadTypes yields it.
const Json KINDS_TYPE = Json::parse(R"json({
  "code": "probe", "has_items": 0,
  "fields": [
    {"code": "num", "kind": "number"},
    {"code": "whole", "kind": "int"},
    {"code": "flag", "kind": "bool"},
    {"code": "level", "kind": "scale", "options": {"min": 0, "max": 3}},
    {"code": "when", "kind": "enum", "options": ["натощак", "после еды", "Ёлка"]},
    {"code": "note", "kind": "text"},
    {"code": "old", "kind": "text", "hidden": 1}
  ]})json");

// Matching is lenient but storage is canonical: an enum answer is found despite case, extra spaces
// and е for ё, yet the option's own spelling is stored, so "елка" gives "Ёлка". Text fields keep
// their input as given, trailing space included.
TEST(FieldValues, CoercesEachKindOrExplains) {
  struct Case {
    const char* field;
    Json raw;
    Json stored;          // null when refused
    const char* problem;  // empty when accepted
  };
  // Decimal commas and spaces between digits are accepted, so " 1 250,5 " gives 1250.5, while a
  // second comma makes the value unreadable. Whole numbers and scales are rounded: 2,5 gives 3,
  // 4.4 gives 4, and 2,6 on the 0–3 scale gives 3.
  const Case cases[] = {
      {"num", "5,6", 5.6, ""},
      {"num", " 1 250,5 ", 1250.5, ""},
      {"num", 7, 7, ""},
      {"num", "1,2,3", nullptr, "num: не понял значение «1,2,3» для вида number"},
      {"num", "abc", nullptr, "num: не понял значение «abc» для вида number"},
      {"num", "inf", nullptr, "num: не понял значение «inf» для вида number"},
      {"whole", "2,5", 3, ""},
      {"whole", 4.4, 4, ""},
      {"level", "2,6", 3, ""},
      {"level", 5, nullptr, "level: 5 вне шкалы 0–3"},
      {"level", "-1", nullptr, "level: -1 вне шкалы 0–3"},
      {"flag", "Принял", true, ""},
      {"flag", "пропустил", false, ""},
      {"flag", "не  был", false, ""},
      {"flag", 1, true, ""},
      {"flag", false, false, ""},
      {"flag", "может быть", nullptr, "flag: не понял значение «может быть» для вида bool"},
      {"when", "  ПОСЛЕ   еды ", "после еды", ""},
      {"when", "елка", "Ёлка", ""},
      {"when", "ночью", nullptr, "when: «ночью» нет среди вариантов (натощак, после еды, Ёлка)"},
      {"note", 12.5, "12.5", ""},
      {"note", "как есть ", "как есть ", ""},
  };
  for (const auto& c : cases) {
    const Json* field = nullptr;
    // The loop variable has to be a reference, because its address is kept in field after the loop
    // ends.
    for (const Json& each : KINDS_TYPE["fields"]) {
      if (each["code"] == c.field) field = &each;
    }
    ASSERT_NE(field, nullptr);
    CoercedValue got = coerceFieldValue(*field, c.raw);
    EXPECT_EQ(got.problem, c.problem) << c.field << " " << c.raw;
    // On refused rows stored is just a null placeholder, so the value is compared only when there
    // is no problem.
    if (got.problem.empty()) {
      EXPECT_EQ(got.value, c.stored) << c.field << " " << c.raw;
    }
  }
}

TEST(FieldValues, CollectsEveryProblemOfARecord) {
  // Given values are read in code order.
  const Json given = {{"num", "x"}, {"steps", 10}, {"old", "что-то"}, {"note", ""}, {"whole", nullptr}};
  // Of the assumed names, "amount" is accepted as a general name and "num" as a field of the type,
  // which leaves "погода" as the one reported.
  FieldCheck check = checkFieldValues(KINDS_TYPE, given, {.assumed = {"amount", "num", "погода"}});
  EXPECT_EQ(check.message(),
            "num: не понял значение «x» для вида number; "
            "поле «old» у типа probe скрыто — новых значений не принимает; поля «steps» у типа probe нет; "
            "assumed: «погода» — не amount, at, from и не поле типа probe");
  EXPECT_TRUE(check.data.empty());  // blank values are skipped, not stored
}

TEST(FieldValues, RequiredFieldsAndTheDictionaryName) {
  const Json food = builtInType("food");
  const Json glucose = builtInType("glucose");
  struct Case {
    const Json* type;
    Json values;
    bool has_item;
    const char* message;
  };
  // The rows hold pointers to food and glucose, so both must outlive the table. Json::object() is
  // spelled out because empty braces would give a null value instead of an object.
  const Case cases[] = {
      {&glucose, {{"value", "6,1"}, {"context", "натощак"}}, false, ""},
      {&glucose, {{"context", "натощак"}}, false, "glucose: не заполнено обязательное поле value"},
      // A value that cannot be read leaves the field empty as well.
      {&glucose,
       {{"value", "много"}},
       false,
       "value: не понял значение «много» для вида number; glucose: не заполнено обязательное поле value"},
      // Catalogue fields come from the item, so they are never demanded; the item is.
      {&food, Json::object(), false, "food: нужно имя из справочника (item)"},
      {&food, Json::object(), true, ""},
  };
  for (const auto& c : cases) {
    FieldCheck check = checkFieldValues(*c.type, c.values, {.has_item = c.has_item});
    EXPECT_EQ(check.message(), c.message) << c.values;
  }
  // With check_required off, a correction may carry just the changed field: the missing glucose
  // value is not reported, and data holds the context alone.
  FieldCheck correction = checkFieldValues(glucose, {{"context", "ночью"}}, {.check_required = false});
  EXPECT_TRUE(correction.ok());
  EXPECT_EQ(correction.data, Json({{"context", "ночью"}}));
}

}  // namespace
}  // namespace velun
