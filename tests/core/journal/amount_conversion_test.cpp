/*
 * Tests how an amount in some unit becomes a quantity in an item's basis unit. Unit words are
 * matched by stem, so any case form finds the item's portion or a household measure. The
 * conversion reports the route it took, and that route together with the measure's verified flag
 * decides whether the amount counts as assumed. Composition builds on this by scaling the item's
 * stored values, and an empty result stands for anything that cannot be worked out.
 */
#include "core/journal/amount_conversion.hpp"

#include <gtest/gtest.h>

#include "core/journal/template_types.hpp"

namespace velun {
namespace {

TEST(AmountConversion, UnitWordsShareStemsAcrossCases) {
  struct Case {
    const char* word;
    const char* stem;
  };
  // Some plurals insert a vowel before the last consonant: "кружек" and "банок" must lose it to
  // meet "кружка" and "банки". Case is ignored, and a short word such as "шт" is left whole.
  const Case stems[] = {
      {"кружка", "кружк"}, {"кружки", "кружк"},  {"кружек", "кружк"},    {"Кружками", "кружк"}, {"банок", "банк"},
      {"банки", "банк"},   {"стакан", "стакан"}, {"стаканов", "стакан"}, {"ложкой", "ложк"},    {"шт", "шт"},
  };
  for (const auto& c : stems) EXPECT_EQ(unitStem(c.word), c.stem) << c.word;

  EXPECT_TRUE(unitWordsMatch("кружек", "кружка"));
  EXPECT_TRUE(unitWordsMatch("г", "г"));
  EXPECT_FALSE(unitWordsMatch("кг", "г"));
  EXPECT_FALSE(unitWordsMatch("упы", "уп"));  // stems under three letters must be equal words
}

TEST(AmountConversion, ThroughPortionMeasureOrDirectly) {
  // The portion has no unit of its own, so its 330 is taken in the basis unit, and two cans make
  // 660 г.
  const Json can = {{"basis_amount", 100},
                    {"basis_unit", "г"},
                    {"portion_name", "банка"},
                    {"portion_amount", 330},
                    {"portion_unit", nullptr}};
  const Json drink = {{"basis_amount", 100}, {"basis_unit", "мл"}};
  const Json pill = {{"basis_amount", nullptr}, {"basis_unit", nullptr}};
  const Json odd_portion = {{"basis_amount", 100},
                            {"basis_unit", "г"},
                            {"portion_name", "пачка"},
                            {"portion_amount", 0.5},
                            {"portion_unit", "кг"}};
  // The cup is the only unverified measure, so amounts converted through it count as assumed.
  const Rows measures = {
      {{"name", "кружка"}, {"amount", 300}, {"unit", "мл"}, {"verified", 0}},
      {{"name", "ложка"}, {"amount", 15}, {"unit", "г"}, {"verified", 1}},
      {{"name", "стакан"}, {"amount", 250}, {"unit", "мл"}, {"verified", 1}},
  };
  struct Case {
    const Json* item;
    std::optional<double> amount;
    const char* unit;
    double quantity;  // < 0: cannot be converted
    const char* via;
    bool assumed;
  };
  // With no amount and no unit, one portion is taken, or the basis amount if there is no portion:
  // 330 for the can, 100 for the drink. A bare number counts portions for the can but basis units
  // for the drink, so 3 stays 3.
  const Case cases[] = {
      {&can, 2, "банки", 660, "portion", false},
      {&can, 2, "шт", 660, "portion", false},
      {&can, 2, "", 660, "portion", false},
      {&can, std::nullopt, "", 330, "default", true},
      {&can, 150, "г", 150, "direct", false},
      {&can, 2, "ложки", 30, "measure", false},
      {&can, 1, "кружка", -1, "", false},  // a measure in ml says nothing about grams
      {&drink, 2, "кружки", 600, "measure", true},
      {&drink, 1, "Стакан", 250, "measure", false},
      {&drink, std::nullopt, "", 100, "default", true},
      {&drink, 3, "", 3, "direct", false},
      {&drink, 2, "шт", -1, "", false},     // no portion to count pieces by
      {&drink, 2, "ложки", -1, "", false},  // a measure in grams says nothing about millilitres
      {&pill, 2, "таблетки", 2, "direct", false},
      {&odd_portion, 1, "пачка", -1, "", false},  // a portion in other units than the basis does not count
  };
  for (const auto& c : cases) {
    auto conversion = convertAmount(*c.item, c.amount, c.unit, measures);
    if (c.quantity < 0) {
      EXPECT_FALSE(conversion) << *c.item << " " << c.unit;
      // Rows that cannot be converted have no route or assumption to compare.
      continue;
    }
    ASSERT_TRUE(conversion) << *c.item << " " << c.unit;
    EXPECT_DOUBLE_EQ(conversion->quantity, c.quantity) << *c.item << " " << c.unit;
    EXPECT_EQ(conversion->via, c.via) << *c.item << " " << c.unit;
    EXPECT_EQ(isAssumedAmount(*conversion), c.assumed) << *c.item << " " << c.unit;
  }
  // A verified cup is no longer a guess.
  Rows verified = measures;
  // Index 0 is the cup. The change is made on a copy, so the shared list keeps its unverified
  // entry.
  verified[0]["verified"] = 1;
  EXPECT_FALSE(isAssumedAmount(*convertAmount(drink, 2, "кружки", verified)));
}

TEST(AmountConversion, CompositionScalesTheItemsFields) {
  const Json food = builtInType("food");
  const Json buckwheat = {{"basis_amount", 100},
                          {"basis_unit", "г"},
                          {"data", R"({"carbs": 20.33, "kcal": 110, "fiber": 3, "fat": null})"}};
  // 150 г is 1.5 times the basis: 20.33 becomes 30.495 and is rounded to 30.5, and 110 becomes
  // 165. The null fat is left out rather than counted as zero.
  EXPECT_EQ(itemComposition(food, buckwheat, 150, "г", {}), Json({{"carbs", 30.5}, {"kcal", 165.0}}));
  EXPECT_EQ(itemComposition(food, buckwheat, 1, "кружка", {}), Json::object());  // not convertible
  // Convertible, but with no stored values there is nothing to scale, so the result is empty as
  // well.
  const Json unknown = {{"basis_amount", 100}, {"basis_unit", "г"}, {"data", "{}"}};
  EXPECT_EQ(itemComposition(food, unknown, 150, "г", {}), Json::object());
}

}  // namespace
}  // namespace velun
