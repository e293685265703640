/*
 * Checks the one-line text of a journal record by running a table of records through eventLine
 * with their types. The types come from the fixture's program, plus one built by hand for a case
 * that the program does not offer. Some types have wording of their own, and the rest fall back to
 * the type's name followed by the values.
 */
#include "core/journal/event_line.hpp"

#include <gtest/gtest.h>

#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

TEST(EventLine, ReadsEveryTemplateTypeAsThePersonWouldSayIt) {
  testing::RepoFixture f;  // the diabetes program with its template types
  // Keyed by code so that the table can pick types by name. Indexing with an unknown code would
  // quietly insert a null type, so the codes below must exist in the program.
  std::map<std::string, Json> types;
  for (const Row& type : loadTypes(*f.repo)) types[type["code"]] = type;
  // Its single field is yes/no, and the record also holds "rain", which the type does not declare.
  // The declared field is worded by its name, "не на улице", the undeclared one becomes a bare
  // "да".
  Json custom = {{"code", "walk"}, {"name", "Прогулка"}, {"fields", {{{"code", "outside"}, {"name", "На улице"}, {"kind", "bool"}}}}};

  struct Case {
    const char* what;
    Json type;
    Json record;
    const char* line;
  };
  // The input is chosen so that a wrong rule shows. Pressure data starts with the pulse, yet the
  // line follows the type's field order: 120, 80, 70. The fat of the food record is left out
  // because it is not among the fields set for the journal. A medicine gets a remark when skipped
  // and none when taken, and a record without values falls back to the type's name.
  const Case cases[] = {
      {"glucose with context", types["glucose"], {{"data", {{"value", 6.7}, {"context", "натощак"}}}}, "сахар 6,7 · натощак"},
      {"glucose rounds to 2 decimals", types["glucose"], {{"data", {{"value", 5.555}}}}, "сахар 5,56"},
      {"food: configured journal fields", types["food"],
       {{"item_name", "Гречка"}, {"amount", 150}, {"amount_unit", "г"}, {"data", {{"carbs", 30}, {"kcal", 200}, {"fat", 1.5}}}},
       "Гречка 150 г · У 30 г · 200 ккал"},
      {"food without item or values", types["food"], {{"data", Json::object()}}, "еда"},
      {"med skipped", types["med"], {{"item_name", "Метформин"}, {"data", {{"dose", "1000 мг"}, {"taken", false}}}},
       "Метформин 1000 мг — пропуск"},
      {"med taken, no item", types["med"], {{"data", {{"taken", true}}}}, "лекарство"},
      {"symptom with strength and place", types["symptom"],
       {{"item_name", "Головная боль"}, {"data", {{"present", true}, {"intensity", 2}, {"where", "виски"}}}},
       "Головная боль — есть 2/3, виски"},
      {"symptom gone", types["symptom"], {{"data", {{"present", false}}}}, "симптом — нет"},
      {"smoke", types["smoke"], {{"item_name", "сигареты"}, {"data", {{"value", 3}}}}, "сигареты 3 шт"},
      {"sleep", types["sleep"], {{"data", {{"what", "лёг"}}}}, "лёг"},
      {"sleep without value", types["sleep"], {{"data", Json::object()}}, "сон"},
      {"lab with unit", types["lab"], {{"item_name", "HbA1c"}, {"data", {{"value", 6.5}, {"unit", "%"}}}}, "HbA1c 6,5 %"},
      {"other type: values in field order", types["pressure"], {{"data", {{"pulse", 70}, {"sys", 120}, {"dia", 80}}}},
       "давление 120 · 80 · 70"},
      {"other type with item and amount", types["strength"],
       {{"item_name", "приседания"}, {"amount", 20}, {"amount_unit", "раз"},
        {"data", {{"minutes", 1}, {"intensity", "умеренная"}, {"points", 1}}}},
       "силовая приседания 20 раз 1 · умеренная · 1"},
      {"yes/no of a known and an unknown field", custom, {{"data", {{"outside", false}, {"rain", true}}}},
       "прогулка не на улице · да"},
  };
  // The label is printed on failure, since the lines alone do not say which rule broke.
  for (const auto& c : cases) EXPECT_EQ(eventLine(c.record, c.type), c.line) << c.what;
}

}  // namespace
}  // namespace velun
