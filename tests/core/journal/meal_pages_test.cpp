/*
 * Renders the meals table and the product page from one hand-built day and compares the HTML.
 * SetUp fills the diary and stores the id of the reading that settles the prediction, so
 * predictions() gives a usable row only after it has run. A test may add records, then analyzes
 * the diary and either renders the table directly or goes through analyzeProduct to the product
 * page. Two tests compare whole pages with golden files; the others check the sentences for empty
 * results and the escaping of inserted text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/journal/meal_analysis.hpp"
#include "core/journal/meals_table.hpp"
#include "core/journal/product_analysis.hpp"
#include "core/journal/product_page.hpp"
#include "core/journal/meal_fixture.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

using testing::MealDiary;

// An expected page fragment from golden/, compared whole.
std::string golden(const std::string& name) {
  // A file that cannot be opened yields an empty string and no error of its own, so it shows up as
  // a comparison against nothing.
  std::ifstream file(std::string(VELUN_TESTS_DIR) + "/core/journal/golden/" + name);
  std::stringstream buffer;
  buffer << file.rdbuf();
  return buffer.str();
}

// Lunch of buckwheat and bread after a cigarette (background), an apple 100 minutes later whose
// reading is also lunch's +120, and a prediction with criteria for lunch.
class MealPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    diary.reading("11:40", 5.2);
    diary.other("smoke", "11:45", "11:30").itemName = "сигарета";
    MealRecord& buckwheat = diary.food("12:00", "гречка", 40);
    buckwheat.amount = 150;
    buckwheat.assumed = {"amount"};
    diary.food("12:05", "хлеб", 12.5).amount = 30;
    diary.reading("12:31", 6.0);
    // The id is kept because the prediction names this reading as its outcome, and that link is
    // what ties it to lunch.
    settled_by = diary.reading("12:58", 7.4).id;
    diary.food("13:40", "яблоко", 15).unit = "шт";
    // This reading is 125 minutes after lunch, within the default 30 of +120, but also 25 minutes
    // after the apple, so it exercises the cell that points to the next meal.
    diary.reading("14:05", 8.0);
  }

  Rows predictions() const {
    return {{{"type_code", "glucose"},
             {"made_at", "2025-03-05T11:50:00+03:00"},
             {"low", 6},
             {"high", 8},
             {"result", "hit"},
             {"outcome_value", 7.4},
             {"outcome_event_id", settled_by},
             {"outcome_at", "2025-03-05T12:58:00+03:00"},
             {"model", "opus"},
             {"criteria", "выше 8 — хлеб виноват"}}};
  }

  testing::ScopedTimeZone zone{testing::kMoscow};
  MealDiary diary;
  std::string settled_by;
  // Without this setting the cigarette at 11:30 would count against lunch being clean.
  const OrderedJson background = {{"background", {"smoke"}}};
};

TEST_F(MealPagesTest, MealsTableGolden) {
  const std::string html = renderMealsTable(diary.analyze(background, predictions()), "Обед");
  EXPECT_EQ(html, golden("meals_table.html"));
}

TEST_F(MealPagesTest, EmptyAnalysesRenderTheirSentences) {
  EXPECT_EQ(renderMealsTable(MealDiary().analyze()), "<h2>Приёмы пищи</h2>\n<p>Еды в журнале за этот период нет.</p>\n");
  // The diary has food but none with this item id, so the page is a single sentence. The angle
  // brackets in the name show that this short path escapes its text too.
  EXPECT_EQ(renderProductPage(analyzeProduct(diary.analyze(), "item:кефир", {"Кефир <1%>"})),
            "<p>Эпизодов с «Кефир &lt;1%&gt;» в журнале нет.</p>\n");
}

TEST_F(MealPagesTest, ProductPageGolden) {
  // A second, clean lunch the next day, with a prediction that names the product.
  diary.reading("11:50", 6.0, 6);
  diary.food("12:00", "гречка", 40, 6);
  diary.reading("13:02", 7.0, 6);
  // The local variable hides the method of the same name from its own initializer onwards, so
  // this-> is needed to reach the method.
  Rows predictions = this->predictions();
  // This row has no outcome_event_id and can find its meal only by time: 11:55 is five minutes
  // before the second lunch. The miss of 0.5 is 7.0 less the upper bound 6.5.
  predictions.push_back({{"type_code", "glucose"},
                         {"made_at", "2025-03-06T11:55:00+03:00"},
                         {"low", 5},
                         {"high", 6.5},
                         {"result", "miss"},
                         {"miss_by", 0.5},
                         {"outcome_value", 7.0},
                         {"model", "opus"},
                         {"criteria", "гречка без хлеба — не выше 6,5"}});
  const std::string html = renderProductPage(analyzeProduct(diary.analyze(background, predictions), "item:гречка", {"гречка"}));
  EXPECT_EQ(html, golden("product_page.html"));
}

TEST_F(MealPagesTest, InsertedTextIsEscapedEverywhere) {
  const std::string hostile = "<img src=x onerror=alert(1)>";
  const std::string escaped = "&lt;img src=x onerror=alert(1)&gt;";
  MealRecord& food = diary.food("18:00", hostile, 30);
  // The quote and bracket would end an attribute and its tag if they were written out as they are.
  food.unit = "\"><u>";
  food.assumed = {"<i>"};
  diary.other("smoke", "18:10").itemName = hostile;
  Rows predictions = this->predictions();
  predictions[0]["model"] = hostile;
  predictions[0]["criteria"] = hostile;
  // A void prediction shows its closed_note in the cell, so this result is what brings that text
  // onto the page.
  predictions[0]["result"] = "void";
  predictions[0]["closed_note"] = hostile;
  // The factor label and the point label come from the settings, not from records, and have to be
  // escaped in the same way.
  const OrderedJson settings = {{"factors", {{"smoke", hostile}}}, {"windows", {{"points", {{{"min", 60}, {"tol", 15}, {"label", hostile}}}}}}};
  const Json analysis = diary.analyze(settings, predictions);
  const std::string table = renderMealsTable(analysis, hostile);
  // The table and the product pages of the hostile item and of buckwheat (which has the prediction).
  for (const std::string& html : {table, renderProductPage(analyzeProduct(analysis, "item:" + hostile, {hostile})),
                                  renderProductPage(analyzeProduct(analysis, "item:гречка", {hostile}))}) {
    EXPECT_EQ(html.find("<img"), std::string::npos) << html;
    EXPECT_EQ(html.find("<i>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<u>"), std::string::npos) << html;
    // The checks above would also pass on a page that dropped the text. Finding the escaped form
    // proves that it was really rendered.
    EXPECT_NE(html.find(escaped), std::string::npos) << html;
  }
}

}  // namespace
}  // namespace velun
