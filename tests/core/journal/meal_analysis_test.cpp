/*
 * Checks the meal analysis from grouping food records to assigning predictions. Apart from the
 * direct calls to the grouping, settings and statistics functions, the tests put records into a
 * MealDiary, call analyze and read the Json it returns, sometimes passing that on to
 * renderMealsTable. Records go in by clock time and often out of time order, so the expected
 * results also show that insertion order does not matter. The last test takes the longer path: a
 * repository is filled, readMealInput loads a widened period, analyzeMeals works on it and
 * mealsInPeriod cuts the result back to the day.
 */
#include "core/journal/meal_analysis.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/journal/events_write.hpp"
#include "core/journal/items.hpp"
#include "core/journal/meal_grouping.hpp"
#include "core/journal/meal_reader.hpp"
#include "core/journal/meal_settings.hpp"
#include "core/journal/meals_table.hpp"
#include "core/journal/meal_fixture.hpp"
#include "core/journal/predictions.hpp"
#include "support/repo_fixture.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

using testing::clockOn;
using testing::MealDiary;

// GoogleTest builds a new fixture object for every test, so the diary starts empty each time.
// Tests that loop over cases declare a local MealDiary for the same reason: readings of one case
// must not reach the next.
class MealAnalysisTest : public ::testing::Test {
 protected:
  // The expected clock times and the +03:00 offsets in the results are written for this zone, so
  // it has to be in force while the analysis and the rendering run.
  testing::ScopedTimeZone zone{testing::kMoscow};
  MealDiary diary;

  // The factor codes of a meal, in the order found.
  static std::vector<std::string> factorCodes(const Json& meal) {
    std::vector<std::string> codes;
    for (const Json& factor : meal["factors"]) codes.push_back(factor["code"]);
    return codes;
  }
};

TEST(MealGrouping, RecordsJoinTheMealOfTheirFirstRecordWithinTheGap) {
  testing::ScopedTimeZone zone(testing::kMoscow);
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, double>> food;  // time, carbs
    double min_carbs;
    // The numbers are positions in the input, while the list itself runs in time order. Lunch at
    // index 0 and an earlier snack at index 1 therefore give {1, 0}.
    std::vector<std::vector<size_t>> meals;  // record indices per meal
    std::vector<size_t> small;
  };
  // With the gap of 20 minutes used below, 12:30 starts a new meal after 12:00 and 12:15: it is 15
  // minutes from the last record but 30 from the first. A record under min_carbs can join a later
  // meal from the front, 11:50 to 12:05 being 15 minutes, but it does not open a meal of its own.
  const Case cases[] = {
      {"15 minutes apart: one meal", {{"12:00", 40}, {"12:15", 20}}, 5, {{0, 1}}, {}},
      {"25 minutes apart: two meals", {{"12:00", 40}, {"12:25", 20}}, 5, {{0}, {1}}, {}},
      {"the gap counts from the first record, not the last", {{"12:00", 40}, {"12:15", 20}, {"12:30", 20}}, 5, {{0, 1}, {2}}, {}},
      {"a snack just before lunch joins it at the front", {{"12:05", 50}, {"11:50", 3}}, 5, {{1, 0}}, {}},
      {"a snack far from any meal stays small", {{"11:00", 3}, {"12:05", 50}}, 5, {{1}}, {0}},
      {"a bite logged at the meal's very minute joins it", {{"12:00", 3}, {"12:00", 50}}, 5, {{0, 1}}, {}},
      {"two bites before a meal keep their order", {{"12:05", 50}, {"11:55", 2}, {"11:50", 3}}, 5, {{2, 1, 0}}, {}},
      {"a small bite inside a meal's gap belongs to it", {{"12:00", 40}, {"12:10", 2}}, 5, {{0, 1}}, {}},
      {"minCarbs 0 makes no record small", {{"11:00", 3}, {"12:05", 50}}, 0, {{0}, {1}}, {}},
      {"carbs not given: not a small bite", {{"11:00", -1}, {"12:05", 50}}, 5, {{0}, {1}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<FoodBite> food;
    // A negative number in the table stands for carbs that were not given. It becomes nullopt,
    // which must stay distinct from a small amount: such a record forms its own meal and does not
    // land in small.
    for (const auto& [time, carbs] : c.food) food.push_back({clockOn(time), carbs < 0 ? std::nullopt : std::optional(carbs)});
    const MealGroups groups = groupMeals(food, 20, c.min_carbs);
    std::vector<std::vector<size_t>> meals;
    for (const GroupedMeal& meal : groups.meals) meals.push_back(meal.records);
    EXPECT_EQ(meals, c.meals) << c.what;
    EXPECT_EQ(groups.small, c.small) << c.what;
  }
  // The snack does not move lunch: t0 stays at 12:05.
  const std::vector<FoodBite> snack = {{clockOn("12:05"), 50.0}, {clockOn("11:50"), 3.0}};
  EXPECT_EQ(groupMeals(snack, 20, 5).meals.at(0).t0, clockOn("12:05"));
}

TEST(MealSettingsMerge, GivenKeysReplaceWindowsMergeAndPointsGetKeys) {
  const MealSettings defaults = mealSettings();
  EXPECT_EQ(defaults.json["windows"]["points"],
            Json::parse(R"([{"key":"p30","label":"+30","min":30,"tol":10},{"key":"p60","label":"+60","min":60,"tol":15},
                            {"key":"p120","label":"+120","min":120,"tol":30}])"));
  EXPECT_EQ(defaults.factors.size(), 8u);
  EXPECT_EQ(defaults.factors.front().first, "smoke");

  // One document mixes the kinds of override: a number inside windows, a list of points, a
  // replaced factor list, a zero and a value of the wrong type. Keys left out, such as startBefore
  // and peakAfter, must come through with their defaults.
  const MealSettings merged = mealSettings(OrderedJson::parse(R"({
      "windows": {"mealGap": 30, "points": [{"min": 45, "tol": 10}, {"tol": 5}, {"min": 90, "label": "полтора часа"}]},
      "factors": {"sleepless": "не спал", "smoke": "курево"},
      "background": ["smoke"], "minCarbs": 0, "spreadMax": "много"})"));
  EXPECT_EQ(merged.mealGap, 30);
  EXPECT_EQ(merged.startBefore, 60) << "windows merge key by key";
  EXPECT_EQ(merged.peakAfter, 180);
  EXPECT_EQ(merged.minCarbs, 0) << "a given 0 is kept";
  EXPECT_EQ(merged.spreadMax, 1.5) << "a non-number keeps the default";
  // The given points replace the three defaults as a whole. A point without min is keyed by its
  // position counted from zero, so the second becomes p1 with the label +1 and a null min. A label
  // that was given is kept, and a missing tol stays null.
  EXPECT_EQ(merged.json["windows"]["points"],
            Json::parse(R"([{"key":"p45","label":"+45","min":45,"tol":10},{"key":"p1","label":"+1","min":null,"tol":5},
                            {"key":"p90","label":"полтора часа","min":90,"tol":null}])"));
  // A vector of pairs, because a sorted map would hide the order. The defaults begin with smoke,
  // so finding sleepless in front shows that the given order was taken over.
  const std::vector<std::pair<std::string, std::string>> given_order = {{"sleepless", "не спал"}, {"smoke", "курево"}};
  EXPECT_EQ(merged.factors, given_order) << "the given factors replace the defaults in their own order";
  EXPECT_EQ(merged.json["background"], Json::array({"smoke"}));
  // The order survives the round trip through an analysis's settings.
  EXPECT_EQ(mealSettingsOfAnalysis(merged.json).factors, given_order);
}

TEST_F(MealAnalysisTest, StartIsTheLatestReadingWithinTheHourBefore) {
  struct Case {
    const char* what;
    std::vector<const char*> readings;
    Json start_at;  // HH:MM of the start, null for none
    double minutes;
  };
  const Case cases[] = {
      {"the later of two", {"11:20", "11:40"}, "11:40", 20},
      {"65 minutes is too early", {"10:55"}, nullptr, 0},
      {"exactly 60 minutes counts", {"11:00"}, "11:00", 60},
      {"a reading at the meal's minute is its start", {"11:40", "12:00"}, "12:00", 0},
      {"a reading after the meal is no start", {"12:01"}, nullptr, 0},
  };
  for (const Case& c : cases) {
    MealDiary day;
    for (const char* time : c.readings) day.reading(time, 5.5);
    day.food("12:00", "гречка", 40);
    const Json start = day.analyze()["meals"][0]["start"];
    // A missing start is a null, not an object with empty fields, so the case ends here before the
    // fields are read.
    if (c.start_at.is_null()) {
      EXPECT_TRUE(start.is_null()) << c.what;
      continue;
    }
    ASSERT_TRUE(start.is_object()) << c.what;
    EXPECT_EQ(clockTime(start["at"].get<std::string>()), c.start_at) << c.what;
    // The start's min counts backwards and is positive: 12:00 less 11:40 is 20. Factors use the
    // opposite sign, where something 30 minutes before the meal has min -30.
    EXPECT_EQ(start["min"], c.minutes) << c.what;
  }
}

// The target of p60 is 13:00, and 12:52 and 13:08 are both 8 minutes off, so the earlier one
// supplies 7.0 and a delta of 7.0 - 5.0 = 2.0. The peak is chosen separately by height, which is
// why it can take the 13:08 reading that p60 passed over.
TEST_F(MealAnalysisTest, PointsTakeTheNearestReadingAndTheEarlierOnATie) {
  diary.reading("11:40", 5.0);
  diary.food("12:00", "гречка", 40);
  diary.reading("12:52", 7.0);
  diary.reading("13:08", 9.0);  // as far from +60 as 12:52
  // Added last although it is the earliest after the meal, so the analysis has to find it by time.
  diary.reading("12:29", 6.4);  // +30 within its 10 minutes
  const Json meal = diary.analyze()["meals"][0];
  EXPECT_EQ(meal["points"]["p60"]["value"], 7.0);
  EXPECT_EQ(meal["points"]["p60"]["min"], 52);
  EXPECT_EQ(meal["points"]["p60"]["delta"], 2.0);
  EXPECT_EQ(meal["points"]["p60"]["significant"], true);
  EXPECT_EQ(meal["points"]["p30"]["delta"], 1.4);
  // The fixture's curve type has threshold_rel 0.2. The rises of 1.4 and 2.0 from a start of 5.0
  // are 28% and 40%, and both count as significant.
  EXPECT_EQ(meal["points"]["p30"]["significant"], true);
  EXPECT_TRUE(meal["points"]["p120"].is_null()) << "nothing within 30 minutes of 14:00";
  EXPECT_EQ(meal["peak"]["value"], 9.0);
  EXPECT_EQ(meal["peak"]["min"], 68);
  EXPECT_EQ(meal["peak"]["cut"], false);
}

TEST_F(MealAnalysisTest, PeakTakesTheEarlierOfEqualHighs) {
  diary.food("12:00", "гречка", 40);
  diary.reading("12:40", 8.0);
  diary.reading("13:10", 8.0);
  const Json peak = diary.analyze()["meals"][0]["peak"];
  EXPECT_EQ(peak["min"], 40);
  EXPECT_TRUE(peak["delta"].is_null()) << "no start, no rise";
}

// The reading at 13:00 is exactly +60 of the first meal, but the second began at 12:50. The point
// keeps its value and names the meal it belongs to, while delta and significant become null so
// that the rise is not credited to the first meal. The plain difference, 8.0 - 5.0 = 3.0, stays
// available as rawDelta.
TEST_F(MealAnalysisTest, AReadingAfterTheNextMealBelongsToThatMeal) {
  diary.reading("11:50", 5.0);
  diary.food("12:00", "гречка", 40);
  diary.reading("12:30", 7.0);
  diary.food("12:50", "яблоко", 15);
  diary.reading("13:00", 8.0);  // +60 of the first meal, 10 minutes into the second
  const Json meals = diary.analyze()["meals"];
  // ASSERT stops the test here if the grouping went wrong, because the lines below index into the
  // array and a const Json array does not check its range.
  ASSERT_EQ(meals.size(), 2u);
  const Json& first = meals[0];
  const Json& p60 = first["points"]["p60"];
  EXPECT_EQ(p60["afterNextMeal"], true);
  EXPECT_EQ(p60["nextNo"], 2);
  EXPECT_TRUE(p60["delta"].is_null());
  EXPECT_TRUE(p60["significant"].is_null());
  EXPECT_EQ(p60["rawDelta"], 3.0);
  EXPECT_EQ(first["peak"]["value"], 7.0) << "the peak window ends at 12:50";
  // The next meal cuts the peak window, so the 8.0 at 13:00 is left out and cut tells that the
  // peak may not be the full one.
  EXPECT_EQ(first["peak"]["cut"], true);
  EXPECT_EQ(factorCodes(first), std::vector<std::string>{"food"});
  EXPECT_EQ(first["factors"][0]["min"], 50);
  EXPECT_EQ(first["factors"][0]["item"], "яблоко");
  EXPECT_EQ(first["clean"], false);

  const std::string html = renderMealsTable(diary.analyze());
  EXPECT_NE(html.find("8 60′ → приём 2"), std::string::npos) << html;
  EXPECT_NE(html.find("до след. еды"), std::string::npos);
  EXPECT_NE(html.find("ещё еда +50′"), std::string::npos);
}

TEST_F(MealAnalysisTest, ASmokingSpanIsAFactorUnlessDeclaredBackground) {
  diary.reading("11:50", 5.0);
  diary.food("12:00", "гречка", 40);
  // The end comes first in this call and the start second: the span runs from 11:30 to 11:45.
  diary.other("smoke", "11:45", "11:30").itemName = "сигарета";
  diary.other("smoke", "08:00");  // long before the window
  diary.other("smoke", "14:05");  // after +120

  const Json dirty = diary.analyze()["meals"][0];
  ASSERT_EQ(dirty["factors"].size(), 1u);
  const Json& smoke = dirty["factors"][0];
  EXPECT_EQ(smoke["label"], "курево");
  EXPECT_EQ(smoke["item"], "сигарета");
  // A span is placed by its beginning, 11:30 being 30 minutes before the meal. Its length of 0.25
  // hours is rounded to one decimal, which gives 0.3.
  EXPECT_EQ(smoke["min"], -30);
  EXPECT_EQ(smoke["span"], Json::parse(R"({"from": "11:30", "to": "11:45", "hours": 0.3})"));
  EXPECT_EQ(smoke["background"], false);
  EXPECT_EQ(dirty["clean"], false);
  EXPECT_NE(renderMealsTable(diary.analyze()).find("<span class=\"f\">курево 11:30–11:45</span>"), std::string::npos);

  // Declaring a factor background does not remove it from the list. It stays there with its flag
  // and is still drawn, but it no longer keeps the meal from being clean.
  const OrderedJson background = {{"background", {"smoke"}}};
  const Json clean = diary.analyze(background)["meals"][0];
  EXPECT_EQ(clean["factors"][0]["background"], true);
  EXPECT_EQ(clean["clean"], true);
  EXPECT_NE(renderMealsTable(diary.analyze(background)).find("<span class=\"f bg\">курево (фон) 11:30–11:45</span>"),
            std::string::npos);
}

TEST_F(MealAnalysisTest, SpansCountWhenTheyOverlapTheWindow) {
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    bool factor;
    double min;
  };
  // For a meal at 12:00 the window runs from 11:00 to 14:00, or -60 to +120 minutes. A span that
  // began earlier is marked at the window's edge, so 10:00 gives -60 and not -120, while 13:50
  // gives its true +110. Ending at 10:59 or starting at 14:01 is already outside.
  const Case cases[] = {
      {"started before the window, ended in it: marked at the window start", "10:00", "11:10", true, -60},
      {"started in the window, ended after it", "13:50", "15:30", true, 110},
      {"covers the whole window", "09:00", "16:00", true, -60},
      {"ended before the window", "09:00", "10:59", false, 0},
      {"started after the window", "14:01", "15:00", false, 0},
  };
  for (const Case& c : cases) {
    MealDiary day;
    day.food("12:00", "гречка", 40);
    day.other("cardio", c.to, c.from);
    const Json factors = day.analyze()["meals"][0]["factors"];
    ASSERT_EQ(factors.size(), c.factor ? 1u : 0u) << c.what;
    if (c.factor) {
      EXPECT_EQ(factors[0]["min"], c.min) << c.what;
    }
  }
}

TEST_F(MealAnalysisTest, DerivedFactorsSleeplessWithAndSmall) {
  struct Case {
    const char* what;
    const char* sleepless_at;
    int sleepless_day;
    bool sleepless;
  };
  // A sleepless record reaches much further back than the hour used for other factors: 02:00 is
  // 600 minutes before the meal and still counts. Day 4 is the evening before, so 23:00 lies 13
  // hours back and is too old.
  const Case cases[] = {
      {"10 hours before", "02:00", 5, true},
      {"13 hours before", "23:00", 4, false},
      {"after the meal", "12:30", 5, false},
  };
  for (const Case& c : cases) {
    MealDiary day;
    day.sleepless(c.sleepless_at, c.sleepless_day);
    day.food("12:00", "гречка", 40);
    const Json factors = day.analyze()["meals"][0]["factors"];
    ASSERT_EQ(factors.size(), c.sleepless ? 1u : 0u) << c.what;
    if (c.sleepless) {
      EXPECT_EQ(factors[0]["label"], "не спал");
      EXPECT_EQ(factors[0]["min"], -600);
    }
  }

  diary.food("12:00", "гречка", 40);
  diary.food("12:10", "хлеб", 12);
  diary.food("11:20", "конфета", 3);  // too far before lunch to join it, inside the window
  const Json meal = diary.analyze()["meals"][0];
  // The order is not by time: with comes first at minute 0, although the small bite was eaten at
  // -40.
  ASSERT_EQ(factorCodes(meal), (std::vector<std::string>{"with", "small"}));
  EXPECT_EQ(meal["factors"][0]["item"], "гречка, хлеб");
  EXPECT_EQ(meal["factors"][0]["min"], 0);
  EXPECT_EQ(meal["factors"][1]["item"], "конфета");
  EXPECT_EQ(meal["factors"][1]["min"], -40);
  // The sums cover the two joined records, 40 + 12 carbs and 160 + 48 kcal. Counting the sweet as
  // well would give 55 and 220.
  EXPECT_EQ(meal["sum"], Json::parse(R"({"carbs": 52, "kcal": 208})")) << "the bite is not part of the meal";
}

TEST_F(MealAnalysisTest, OnlyTheGivenFactorsAreFactors) {
  diary.sleepless("06:00");
  diary.other("med", "11:50");
  diary.other("strength", "12:30");
  diary.other("smoke", "12:40");
  diary.food("11:30", "конфета", 2);
  diary.food("12:00", "гречка", 40);
  diary.food("12:05", "хлеб", 12);
  diary.food("13:00", "яблоко", 15);
  // Recorded factors come first in time order, 11:50, 12:30 and 12:40, followed by those derived
  // from other records. Together with cardio these are the eight default factors.
  EXPECT_EQ(factorCodes(diary.analyze()["meals"][0]),
            (std::vector<std::string>{"med", "strength", "smoke", "sleepless", "with", "small", "food"}));
  const OrderedJson smoke_only = {{"factors", {{"smoke", "курево"}}}};
  // A given factor list also switches off the derived ones. The same diary still holds the bread,
  // the sweet and the apple, yet they are no longer reported.
  EXPECT_EQ(factorCodes(diary.analyze(smoke_only)["meals"][0]), std::vector<std::string>{"smoke"});
}

TEST_F(MealAnalysisTest, MealsCarryTheirItemsSumsAndAssumedParts) {
  diary.reading("11:30", 5.2).assumed = {"at"};
  diary.food("12:00", "гречка", 40.04).assumed = {"amount"};
  MealRecord& bread = diary.food("12:10", "хлеб", 12.03);
  // The missing kcal adds nothing and does not blank the total: 40.04 * 4 = 160.16 is shown as
  // 160.2. Carbs add up before rounding, 40.04 + 12.03 = 52.07, shown as 52.1.
  bread.data.erase("kcal");
  diary.food("12:15", "вода", 0).data = Json::object();  // no numbers at all
  const Json analysis = diary.analyze();
  // The food type has a third field, note, with from_item 0. It is not listed among the nutrients.
  EXPECT_EQ(analysis["nutrients"], Json::parse(R"([{"code":"carbs","name":"Углеводы","unit":"г"},
                                                   {"code":"kcal","name":"Калории","unit":"ккал"}])"));
  EXPECT_EQ(analysis["curveName"], "Сахар");
  const Json& meal = analysis["meals"][0];
  EXPECT_EQ(meal["sum"]["carbs"], 52.1);
  EXPECT_EQ(meal["sum"]["kcal"], 160.2);
  EXPECT_EQ(meal["assumed"], true);
  EXPECT_EQ(meal["start"]["assumed"], true);
  EXPECT_EQ(meal["items"].size(), 3u);
  EXPECT_EQ(meal["items"][0]["assumed"], Json::array({"amount"}));
  EXPECT_EQ(meal["items"][0]["itemId"], "item:гречка");
  EXPECT_EQ(meal["at"], "2025-03-05T12:00:00.000+03:00");
}

TEST_F(MealAnalysisTest, OddSettingsAndDataDegradeToEmptyCells) {
  diary.reading("11:50", 5.0);
  diary.reading("12:30", 6.0);
  diary.reading("13:00", std::nan(""));  // not a number: no reading
  diary.food("12:00", "гречка", 40);
  // A point needs both a numeric min and a tol. The second one has min 30 and a reading at exactly
  // 12:30, but without a tol it stays null all the same. Each odd point keeps its key, so the
  // table does not lose a column.
  const Json odd = diary.analyze(OrderedJson::parse(R"({"windows": {"points": [{"tol": 10}, {"min": 30}, {"min": "x", "tol": 5}]}})"));
  const Json& points = odd["meals"][0]["points"];
  EXPECT_EQ(points.size(), 3u);
  for (const auto& [key, point] : points.items()) EXPECT_TRUE(point.is_null()) << key;

  const Json none = diary.analyze(OrderedJson::parse(R"({"windows": {"points": []}})"));
  EXPECT_TRUE(none["meals"][0]["points"].empty());
  // The peak does not depend on the configured points. It is the 12:30 reading, which also shows
  // that the NaN at 13:00 did not win the comparison.
  EXPECT_EQ(none["meals"][0]["peak"]["value"], 6.0);
}

TEST_F(MealAnalysisTest, AMissingTypeGivesTheErrorForm) {
  struct Case {
    OrderedJson settings;
    const char* error;
  };
  // When both types are missing, the message names the curve, so the user sees one problem at a
  // time. The error form keeps meals as an empty array and settings as an object, which lets
  // callers read both without checking for the error first.
  const Case cases[] = {
      {{{"curve", "ketones"}}, "в профиле нет типа «ketones»"},
      {{{"food", "meal"}}, "в профиле нет типа «meal»"},
      {{{"curve", "ketones"}, {"food", "meal"}}, "в профиле нет типа «ketones»"},
  };
  diary.food("12:00", "гречка", 40);
  for (const Case& c : cases) {
    const Json analysis = diary.analyze(c.settings);
    EXPECT_EQ(analysis["error"], c.error);
    EXPECT_TRUE(analysis["meals"].empty());
    EXPECT_TRUE(analysis["settings"].is_object());
    EXPECT_EQ(renderMealsTable(analysis), std::string("<p>") + c.error + "</p>\n");
  }
}

TEST_F(MealAnalysisTest, PredictionsGoToTheMealTheyWereAbout) {
  diary.reading("11:50", 5.0);
  diary.food("08:00", "каша", 40);
  diary.food("12:00", "гречка", 40);
  const std::string settled_by = diary.reading("13:05", 7.0).id;
  diary.food("18:00", "суп", 30);
  auto prediction = [](const char* made, Json outcome_id, Json outcome_at) {
    return Json{{"type_code", "glucose"}, {"made_at", made},          {"low", 6},          {"high", 8.5},
                {"result", "hit"},        {"outcome_event_id", outcome_id}, {"outcome_at", outcome_at}};
  };
  // Three rules compete, and their order matters. The first prediction was made 1.5 hours after
  // breakfast, but its outcome reading ties it to lunch. The one made at 11:30 is only 30 minutes
  // before lunch, yet breakfast's window takes it before the coming meal is considered.
  const Rows predictions = {
      // Made long before lunch but settled by its +60: the outcome decides.
      prediction("2025-03-05T09:30:00+03:00", settled_by, "2025-03-05T13:05:00+03:00"),
      // Open, made 30 minutes before dinner: the first meal starting within the hour after it.
      prediction("2025-03-05T17:30:00+03:00", nullptr, nullptr),
      // Made within breakfast's window (3,5 hours after it, before lunch): breakfast.
      prediction("2025-03-05T11:30:00+03:00", nullptr, nullptr),
      // Of another type: not a meal's.
      {{"type_code", "weight"}, {"made_at", "2025-03-05T12:00:00+03:00"}},
      // Made in no meal's window: 4,5 hours after lunch, 1,5 hours before dinner.
      prediction("2025-03-05T16:30:00+03:00", nullptr, nullptr),
  };
  const Json meals = diary.analyze({}, predictions)["meals"];
  ASSERT_EQ(meals.size(), 3u);
  ASSERT_EQ(meals[0]["predictions"].size(), 1u);
  EXPECT_EQ(meals[0]["predictions"][0]["made_at"], "2025-03-05T11:30:00+03:00");
  ASSERT_EQ(meals[1]["predictions"].size(), 1u);
  EXPECT_EQ(meals[1]["predictions"][0]["outcome_event_id"], settled_by);
  // The width is high less low, 8.5 - 6.
  EXPECT_EQ(meals[1]["predictions"][0]["width"], 2.5);
  ASSERT_EQ(meals[2]["predictions"].size(), 1u);
  EXPECT_EQ(meals[2]["predictions"][0]["made_at"], "2025-03-05T17:30:00+03:00");
}

TEST(MealNumberStats, OnlyNumbersCount) {
  struct Case {
    Json values;
    Json stats;
  };
  // Strings, nulls and booleans are skipped, even "2" and true. The mean is rounded to one
  // decimal, 3.05 / 2 = 1.525 giving 1.5, while min and max stay exact. A tie rounds upwards, so
  // -0.25 gives -0.2. With no numbers the result is n alone, without a mean to divide out.
  const Case cases[] = {
      {Json::parse(R"([1, "2", null, 2.05, true])"), Json::parse(R"({"n": 2, "mean": 1.5, "min": 1, "max": 2.05})")},
      {Json::parse(R"([-0.25])"), Json::parse(R"({"n": 1, "mean": -0.2, "min": -0.25, "max": -0.25})")},
      {Json::array({nullptr}), Json::parse(R"({"n": 0})")},
      {Json::array(), Json::parse(R"({"n": 0})")},
      {nullptr, Json::parse(R"({"n": 0})")},
  };
  for (const Case& c : cases) EXPECT_EQ(numberStats(c.values), c.stats) << c.values.dump();
}

// The reader on a real program: the report's day widened by a day on each side, readings without
// their data, test records only when asked, and the meals of the day itself numbered from 1.
TEST(MealReader, ReadsThePeriodWidenedByADayAndKeepsTheDaysMeals) {
  testing::RepoFixture f;  // now: 2025-03-05 09:00 MSK
  Repository& repo = *f.repo;
  std::map<std::string, Json> types;
  for (const char* code : {"glucose", "food", "smoke"}) {
    types[code] = repo.db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = ?", {repo.profileId(), code});
  }
  const Json buckwheat = createItem(repo, types["food"].get<std::string>(), "гречка")["id"];
  // The keys in extra are merged over the basic record, so a call names just what sets it apart,
  // such as a span start or the test flag.
  auto write = [&](const char* code, const char* at, Json data, Json extra = Json::object()) {
    Json record = {{"type_id", types[code]}, {"at", at}, {"data", std::move(data)}};
    record.update(extra);
    return insertEvent(repo, record);
  };
  write("food", "2025-03-02T12:00:00+03:00", {{"carbs", 50}}, {{"item_id", buckwheat}});  // outside the widened window
  write("food", "2025-03-04T20:00:00+03:00", {{"carbs", 30}}, {{"item_id", buckwheat}});  // the day before: read, not kept
  write("glucose", "2025-03-05T11:50:00+03:00", {{"value", 5.0}});
  write("smoke", "2025-03-05T11:45:00+03:00", {{"value", 1}}, {{"at_from", "2025-03-05T11:30:00+03:00"}});
  const std::string lunch = write("food", "2025-03-05T12:00:00+03:00", {{"carbs", 40}},
                                  {{"item_id", buckwheat}, {"amount", 150}, {"amount_unit", "г"}, {"assumed", {"amount"}}});
  write("glucose", "2025-03-05T12:30:00+03:00", {{"value", 9.9}}, {{"is_test", true}});
  write("glucose", "2025-03-05T13:00:00+03:00", {{"value", 7.0}});
  // This has to come before addPrediction: 11:55 is within the hour before lunch, whereas the
  // 09:00 the fixture starts with is three hours ahead of it.
  f.clock.set(clockOn("11:55"));  // made just before lunch
  addPrediction(repo, {{"type_id", types["glucose"]}, {"low", 6}, {"high", 8}, {"criteria", "гречка — до 8"},
                       {"about_events", Json::array({lunch})}});

  const MealInput input = readMealInput(repo, "2025-03-05T00:00:00+03:00", "2025-03-06T00:00:00+03:00");
  std::vector<std::string> codes;
  for (const MealRecord& record : input.events) codes.push_back(record.typeCode);
  // The events come back by time, not in the order written: smoking at 11:45 precedes the 11:50
  // reading that was inserted before it. The indexes used below rely on this order.
  EXPECT_EQ(codes, (std::vector<std::string>{"food", "smoke", "glucose", "food", "glucose"}));
  const MealRecord& reading = input.events[2];
  EXPECT_EQ(reading.value, 5.0);
  EXPECT_TRUE(reading.data.empty()) << "a reading's data is not parsed";
  const MealRecord& food = input.events[3];
  EXPECT_EQ(food.id, lunch);
  EXPECT_EQ(food.itemName, "гречка");
  EXPECT_EQ(food.amount, 150);
  EXPECT_EQ(food.unit, "г");
  EXPECT_EQ(food.assumed, std::vector<std::string>{"amount"});
  EXPECT_EQ(food.data["carbs"], 40);
  EXPECT_EQ(input.events[1].atFrom, clockOn("11:30"));
  ASSERT_EQ(input.predictions.size(), 1u);
  EXPECT_EQ(readMealInput(repo, "2025-03-05", "2025-03-06", {}, true).events.size(), 6u) << "the test reading too";

  // The analysis runs on the widened input and is cut to the day afterwards, so that a meal near
  // midnight can still see its neighbours. Yesterday's dinner is dropped here, and lunch, the
  // second meal read, becomes number 1.
  const Json analysis = mealsInPeriod(analyzeMeals(input), clockOn("00:00"), clockOn("00:00", 6));
  ASSERT_EQ(analysis["meals"].size(), 1u);
  const Json& meal = analysis["meals"][0];
  EXPECT_EQ(meal["no"], 1);
  EXPECT_EQ(meal["points"]["p60"]["delta"], 2.0);
  EXPECT_EQ(meal["factors"][0]["label"], "курево");
  ASSERT_EQ(meal["predictions"].size(), 1u);
  EXPECT_EQ(meal["predictions"][0]["criteria"], "гречка — до 8");
}

}  // namespace
}  // namespace velun
