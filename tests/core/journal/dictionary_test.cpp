/*
 * Runs the item dictionary and the saved measures against a database that each test builds afresh
 * through RepoFixture. Items are created, upserted or edited, then read back through lookup,
 * listing and similarity search, so a write counts as correct only when the reading side shows it.
 * Every item belongs to a type, so a test first turns a type code into an id and passes that id to
 * the calls that follow. Usage figures come from journal rows, which the tests insert with plain
 * SQL before they ask for a ranking.
 */
#include <gtest/gtest.h>

#include "core/common/errors.hpp"
#include "core/common/ids.hpp"
#include "core/journal/items.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/similar_items.hpp"
#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// Scans the loaded types for the code and gives an empty string when none has it. Callers pass the
// result on unchecked, so a misspelt code shows up later as a failed write or lookup, not here.
std::string typeId(const Repository& repo, const char* code) {
  for (const Row& type : loadTypes(repo)) {
    if (type["code"] == code) return type["id"].get<std::string>();
  }
  return "";
}

// A journal record naming an item, written straight into the table.
void addRecord(Repository& repo, const std::string& type_id, const Json& item_id, const char* at, int is_test = 0) {
  // The stamp supplies the change time and the device id that the row carries. The insert goes
  // round the normal event writer, so a test can choose any time text and the test flag for
  // itself.
  const Stamp stamp = repo.sync();
  repo.db().execute(
      "INSERT INTO events (id, type_id, item_id, at, data, updated_at, device_id, is_test) "
      "VALUES (?, ?, ?, ?, '{}', ?, ?, ?)",
      {newId(), type_id, item_id, at, stamp.updated_at, stamp.device_id, is_test});
}

TEST(Dictionary, FindsByNameOrAliasWhateverTheCaseAndYo) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string food = typeId(repo, "food");
  ItemOptions options;
  // The spelling with ё is deliberate: the queries below use both ё and е and must reach the same
  // item, while the stored alias keeps its original letters.
  options.aliases = {"Гречёвая каша", "греча"};
  const Row buckwheat = createItem(repo, food, "  Гречка отварная ", options);
  // Outer spaces are trimmed from the stored name but its capital letter stays; case is ignored at
  // lookup, not removed from the data.
  EXPECT_EQ(buckwheat["name"], "Гречка отварная");
  EXPECT_EQ(buckwheat["source"], "оценка ИИ");
  EXPECT_TRUE(buckwheat["portion_amount"].is_null());

  // The queries differ from the stored texts in case, in ё against е, and in outer or repeated
  // inner spaces. The first one matches the name, the others match aliases.
  for (const char* name : {"гречка ОТВАРНАЯ", " гречевая   каша ", "ГРЕЧА", "Гречёвая каша"}) {
    auto found = findItem(repo, food, name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ((*found)["id"], buckwheat["id"]);
    EXPECT_EQ((*found)["aliases"], Json({"Гречёвая каша", "греча"}));
  }
  // A lookup compares whole names: "гречка" is only the first word of "Гречка отварная" and finds
  // nothing, just like an empty query. The search also stays inside the type, and deleting the
  // item takes its aliases out of reach.
  EXPECT_FALSE(findItem(repo, food, ""));
  EXPECT_FALSE(findItem(repo, food, "гречка"));
  EXPECT_FALSE(findItem(repo, typeId(repo, "med"), "греча"));
  deleteItem(repo, buckwheat["id"].get<std::string>());
  EXPECT_FALSE(findItem(repo, food, "греча"));
}

TEST(Dictionary, UpsertReplacesTheFiguresAndKeepsAliases) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string food = typeId(repo, "food");
  ItemOptions label;
  label.data = {{"carbs", 12}};
  label.basis_amount = 100;
  label.basis_unit = "мл";
  label.aliases = {"милкис"};
  const Row created = upsertItem(repo, food, "Милкис", label);
  EXPECT_TRUE(created["new"]);
  // Neither call sets a source, yet an upsert records a label while createItem above records an AI
  // estimate; the default depends on the entry point.
  EXPECT_EQ(created["source"], "этикетка");

  ItemOptions again;
  again.data = {{"kcal", 50}};
  again.basis_amount = 100;
  again.basis_unit = "мл";
  again.aliases = {"газировка", "милкис"};
  again.portion_name = "банка";
  again.portion_amount = 250;
  again.portion_unit = "мл";
  // The name differs only in case, so this must land on the existing row: same id, "new" false,
  // and the first spelling of the name kept.
  const Row updated = upsertItem(repo, food, "МИЛКИС", again);
  EXPECT_FALSE(updated["new"]);
  EXPECT_EQ(updated["id"], created["id"]);
  EXPECT_EQ(updated["name"], "Милкис");
  EXPECT_EQ(updated["data"], Json({{"kcal", 50}}));  // replaced whole: labels are read whole
  // Aliases are merged, not replaced: the old one stays first, the repeated "милкис" is dropped
  // and "газировка" is added at the end.
  EXPECT_EQ(updated["aliases"], Json({"милкис", "газировка"}));
  EXPECT_EQ(updated["portion_amount"], 250.0);

  // A null portion in an upsert means "not stated", so the stored 250 survives. The call goes by
  // the alias "газировка", which shows that an upsert finds its target by alias too.
  ItemOptions without_portion = again;
  without_portion.portion_name = nullptr;
  without_portion.portion_amount = nullptr;
  without_portion.portion_unit = nullptr;
  EXPECT_EQ(upsertItem(repo, food, "газировка", without_portion)["portion_amount"], 250.0);

  // The person's edit replaces everything, the portion included.
  updateItem(repo, created["id"].get<std::string>(),
             {{"name", " Милкис клубничный "},
              {"aliases", {"милкис"}},
              {"basis_amount", 100},
              {"basis_unit", "мл"},
              {"data", {{"carbs", 11}}}});
  // The name is now "Милкис клубничный", so this lookup succeeds through the alias. The edit gave
  // no portion and therefore cleared it, the opposite of what an upsert does.
  const Row edited = *findItem(repo, food, "милкис");
  EXPECT_EQ(edited["name"], "Милкис клубничный");
  EXPECT_EQ(edited["source"], "пользователь");
  EXPECT_TRUE(edited["portion_amount"].is_null());
  setItemPortion(repo, created["id"].get<std::string>(), "бутылка", 500, "мл");
  EXPECT_EQ((*findItem(repo, food, "милкис"))["portion_name"], "бутылка");
}

TEST(Dictionary, ItemsOfATypeByUseAndAllItemsByType) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string food = typeId(repo, "food");
  const std::string med = typeId(repo, "med");
  const Row apple = createItem(repo, food, "Яблоко");
  const Row bread = createItem(repo, food, "Хлеб");
  const Row cheese = createItem(repo, food, "Сыр");
  const Row almonds = createItem(repo, food, "Миндаль");
  createItem(repo, med, "Метформин");
  addRecord(repo, food, apple["id"], "2025-03-01T08:00:00.000+03:00");
  addRecord(repo, food, apple["id"], "2025-03-02T08:00:00.000+03:00");
  addRecord(repo, food, bread["id"], "2025-03-04T07:00:00.000+05:00");
  addRecord(repo, food, cheese["id"], "2025-03-05T08:00:00.000+03:00", 1);  // a test record is no use

  const Rows items = itemsOfType(repo, food);
  std::vector<std::string> names;
  for (const Row& item : items) names.push_back(item["name"]);
  // The latest use decides, not the number of uses: bread was used once on 4 March and precedes
  // the apple, used twice but last on 2 March. Unused items follow by name, and cheese is among
  // them because its one record is a test one.
  EXPECT_EQ(names, (std::vector<std::string>{"Хлеб", "Яблоко", "Миндаль", "Сыр"}));
  EXPECT_EQ(items[1]["uses"], 2);
  EXPECT_EQ(items[1]["last_at"], "2025-03-02T08:00:00.000+03:00");
  EXPECT_EQ(items[3]["uses"], 0);

  const Rows all = listItems(repo);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0]["name"], "Миндаль");  // food comes before medicines in the program
  EXPECT_EQ(all[4]["type_code"], "med");
  EXPECT_EQ(all[4]["type_name"], "Лекарство");
  (void)almonds;
}

TEST(Dictionary, SimilarNamesRankByScoreThenUse) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string food = typeId(repo, "food");
  const Row boiled = createItem(repo, food, "Гречка отварная");
  ItemOptions porridge;
  porridge.aliases = {"каша гречневая"};
  const Row kasha = createItem(repo, food, "Каша", porridge);
  createItem(repo, food, "Рис");
  addRecord(repo, food, kasha["id"], "2025-03-01T08:00:00.000+03:00");

  // A query contained in a name scores 10, and so does a name contained in the query. Otherwise
  // the score counts shared word beginnings, and 0 means nothing in common.
  EXPECT_EQ(similarityScore(boiled, "гречка"), 10);
  EXPECT_EQ(similarityScore(boiled, "Отварная гречневая"), 2);  // shared «отва» and «греч»
  EXPECT_EQ(similarityScore(boiled, "рис"), 0);
  EXPECT_EQ(similarityScore(kasha, "пшённая каша"), 10);  // the name is inside the query

  const Rows similar = similarItems(repo, food, "гречневая отварная");
  // "Гречка отварная" shares two word beginnings with the query and "Каша" one, through its alias,
  // so the order is by score although only "Каша" has been used. "Рис" scores 0 and is left out.
  ASSERT_EQ(similar.size(), 2u);
  EXPECT_EQ(similar[0]["name"], "Гречка отварная");
  EXPECT_EQ(similar[1]["name"], "Каша");
  EXPECT_EQ(similarItems(repo, food, "гречневая", {.except_id = kasha["id"].get<std::string>()}).size(), 1u);
  // Equal scores: the item in use comes first.
  const Rows tie = similarItems(repo, food, "греч");
  // "греч" lies inside the name of one item and inside the alias of the other, so both get the
  // same score and the single record of "Каша" decides.
  ASSERT_EQ(tie.size(), 2u);
  EXPECT_EQ(tie[0]["name"], "Каша");
  EXPECT_EQ(similarItems(repo, food, "греч", {.limit = 1}).size(), 1u);
}

TEST(Dictionary, MeasuresAreCheckedAndKeptOnePerName) {
  RepoFixture f;
  auto& repo = *f.repo;
  struct Case {
    Json measure;
    const char* error;
  };
  // Each row breaks one rule: a name of spaces, a zero amount, an amount given as text, and a unit
  // outside the allowed two. Litres are refused, not converted.
  const Case refused[] = {
      {{{"name", "  "}, {"amount", 300}, {"unit", "мл"}}, "у меры нет имени"},
      {{{"name", "кружка"}, {"amount", 0}, {"unit", "мл"}}, "объём меры — положительное число"},
      {{{"name", "кружка"}, {"amount", "300"}, {"unit", "мл"}}, "объём меры — положительное число"},
      {{{"name", "кружка"}, {"amount", 0.3}, {"unit", "л"}}, "единица меры — г или мл"},
  };
  for (const auto& c : refused) {
    try {
      saveMeasure(repo, c.measure);
      ADD_FAILURE() << c.measure;
    } catch (const UserError& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
  // A refused measure must leave no row behind, so the checks have to come before the write.
  EXPECT_TRUE(listMeasures(repo).empty());

  const std::string cup = saveMeasure(repo, {{"name", "Кружка "}, {"amount", 300}, {"unit", "мл"}});
  // The same name again updates the measure and returns its id instead of adding a second one. The
  // name is kept trimmed and in lower case, as the listing below shows.
  EXPECT_EQ(
      saveMeasure(
          repo, {{"name", "Кружка "}, {"amount", 280}, {"unit", "мл"}, {"verified", true}, {"note", "мерный стакан"}}),
      cup);
  saveMeasure(repo, {{"name", "Ложка"}, {"amount", 15}, {"unit", "г"}});
  Rows measures = listMeasures(repo);
  ASSERT_EQ(measures.size(), 2u);
  EXPECT_EQ(measures[0]["name"], "кружка");
  EXPECT_EQ(measures[0]["amount"], 280.0);
  EXPECT_EQ(measures[0]["verified"], 1);
  deleteMeasure(repo, cup);
  EXPECT_EQ(listMeasures(repo).size(), 1u);
}

}  // namespace
}  // namespace velun
