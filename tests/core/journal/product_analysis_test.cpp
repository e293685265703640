/*
 * Feeds a small meal diary through analyze and then analyzeProduct, and checks what is said about
 * one product across its meals. The result separates clean episodes, which form the base, from
 * those with other factors, and compares the two groups. It also sorts predictions into those
 * about the product and those about the whole meal. The fixture class shares a four-day diary with
 * kept pointers to its buckwheat records, and each call to product analyses that diary afresh, so
 * settings don't carry over between calls.
 */
#include "core/journal/product_analysis.hpp"

#include <gtest/gtest.h>

#include "core/journal/meal_analysis.hpp"
#include "core/journal/meal_fixture.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

using testing::MealDiary;

// Buckwheat for lunch on four days. Days 1–3 are clean with +60 rises 1,0 / 2,0 / 3,2 from starts
// 5 / 6 / 7; day 4 has a cigarette before it and bread with it (65 g of carbohydrates instead of 40).
class ProductAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const double starts[] = {5.0, 6.0, 7.0, 6.0};
    const double rises[] = {1.0, 2.0, 3.2, 3.0};
    for (int day = 1; day <= 4; ++day) {
      diary.reading("11:50", starts[day - 1], day);
      // The pointers are kept while more records are added, so the diary must return references
      // that later additions don't move.
      buckwheat.push_back(&diary.food("12:00", "Гречка", 40, day));
      diary.reading("13:00", starts[day - 1] + rises[day - 1], day);
    }
    // One record for each state: day 2 has an assumed amount, day 3 has none, day 4 has an assumed
    // time but a given amount. That gives 2 given (days 1 and 4), 1 assumed and 1 without.
    buckwheat[1]->assumed = {"amount"};
    buckwheat[2]->amount.reset();
    buckwheat[3]->assumed = {"at"};
    diary.food("12:05", "хлеб", 25, 4);
    diary.other("smoke", "11:45", "11:30", 4);
  }

  // The key selects the episodes; the names are used to recognise the product in the text of
  // predictions.
  Json product(const OrderedJson& settings = OrderedJson::object(), const Rows& predictions = {}) {
    return analyzeProduct(diary.analyze(settings, predictions), "item:Гречка", {"Гречка", "гречневая каша"});
  }

  // Declared before the diary so that the time zone is set before the diary exists and stays in
  // force until it is destroyed.
  testing::ScopedTimeZone zone{testing::kMoscow};
  MealDiary diary;
  std::vector<MealRecord*> buckwheat;
};

TEST_F(ProductAnalysisTest, BaseIsTheCleanEpisodesWithSpreadAndStartSplit) {
  const Json result = product();
  EXPECT_EQ(result["name"], "Гречка");
  EXPECT_EQ(result["mainKey"], "p60");
  EXPECT_EQ(result["n"], 4);
  EXPECT_EQ(result["nClean"], 3);
  EXPECT_EQ(result["amount"], Json::parse(R"({"given": 2, "assumed": 1, "none": 1, "timeAssumed": 1})"));
  // The mean is (1.0 + 2.0 + 3.2) / 3 = 2.07, rounded to 2.1. Day 4 is not clean, so it counts
  // only in "all".
  EXPECT_EQ(result["base"]["points"]["p60"], Json::parse(R"({"n": 3, "mean": 2.1, "min": 1, "max": 3.2})"));
  EXPECT_EQ(result["all"]["points"]["p60"]["n"], 4);
  // There are no readings at 30 minutes, so the point holds just n = 0, with no mean that could
  // pass for a real zero.
  EXPECT_EQ(result["base"]["points"]["p30"], Json::parse(R"({"n": 0})"));
  // The largest clean rise minus the smallest: 3.2 − 1.0.
  EXPECT_EQ(result["spread"], 2.2);
  EXPECT_EQ(result["spreadWarning"],
            "разброс к +60 — 2,2 при n=3: среднее не описывает ни одного эпизода, смотри по стартовому уровню");
  // The median of the clean starts 5, 6 and 7. A start equal to the split goes to the low half,
  // hence 2 low and 1 high.
  EXPECT_EQ(result["byStart"]["split"], 6.0);
  EXPECT_EQ(result["byStart"]["low"]["points"]["p60"]["n"], 2);
  EXPECT_EQ(result["byStart"]["high"]["points"]["p60"]["n"], 1);

  // A given split wins over the median; a small spread gives no warning.
  const Json given = product({{"startSplit", 5.5}, {"spreadMax", 2.5}});
  // With the split at 5.5 only the start of 5 is low. The spread is still 2.2, now under the given
  // limit of 2.5, so the warning is null.
  EXPECT_EQ(given["byStart"]["split"], 5.5);
  EXPECT_EQ(given["byStart"]["low"]["points"]["p60"]["n"], 1);
  EXPECT_EQ(given["spread"], 2.2);
  EXPECT_TRUE(given["spreadWarning"].is_null());
}

TEST_F(ProductAnalysisTest, EpisodesCarryTheirDeltasPer10AndFactors) {
  const Json episodes = product()["episodes"];
  ASSERT_EQ(episodes.size(), 4u);
  struct Case {
    Json per10;
    const char* amount_status;
    Json factors;
  };
  // The rise per 10 g of all carbohydrates in the meal: 2.0 per 40 g gives 0.5, 3.2 per 40 g gives
  // 0.8, and 3.0 per 65 g gives 0.46, rounded to 0.5.
  const Case cases[] = {
      {0.3, "given", Json::array()},  // 1,0 per 40 g → 0,25, rounded half up
      {0.5, "assumed", Json::array()},
      {0.8, "none", Json::array()},
      {0.5, "given", Json::array({"smoke", "with"})},  // 3,0 per 65 g
  };
  for (size_t index = 0; index < episodes.size(); ++index) {
    const Json& episode = episodes[index];
    EXPECT_EQ(episode["per10"], cases[index].per10) << index;
    EXPECT_EQ(episode["amountStatus"], cases[index].amount_status) << index;
    EXPECT_EQ(episode["factors"], cases[index].factors) << index;
    EXPECT_EQ(episode["clean"], cases[index].factors.empty()) << index;
    EXPECT_TRUE(episode["deltas"]["p30"].is_null()) << index;
    EXPECT_EQ(episode["minutes"]["p60"], 60) << index;
  }
  EXPECT_EQ(episodes[3]["carbs"], 65);
  EXPECT_EQ(episodes[3]["others"], Json::array({"хлеб"}));
  EXPECT_EQ(episodes[3]["timeAssumed"], true);

  // Smoking as background: labelled apart, but bread still makes the episode dirty.
  const Json background = product({{"background", {"smoke"}}})["episodes"][3];
  EXPECT_EQ(background["factors"], Json::array({"with"}));
  EXPECT_EQ(background["background"], Json::array({"smoke"}));
}

TEST_F(ProductAnalysisTest, ObservedDifferencesAgainstTheBaseNoteMixedDoses) {
  // Day 4 alone has factors, but it has two of them, so the one episode is counted under both
  // smoke and bread.
  const Json differences = product()["differences"];
  ASSERT_EQ(differences.size(), 2u);
  const Json& smoke = differences[0];
  EXPECT_EQ(smoke["code"], "smoke");
  EXPECT_EQ(smoke["label"], "курево");
  EXPECT_EQ(smoke["refName"], "база");
  EXPECT_EQ(smoke["n"], 1);
  EXPECT_EQ(smoke["mean"], 3.0);
  EXPECT_EQ(smoke["refN"], 3);
  EXPECT_EQ(smoke["refMean"], 2.1);
  // Day 4 rose by 3.0 against the base mean of 2.1. The meals had 65 g and 40 g, so the note warns
  // about the dose; per 10 g the difference vanishes.
  EXPECT_EQ(smoke["diff"], 0.9);
  EXPECT_EQ(smoke["per10"], 0.5);
  EXPECT_EQ(smoke["per10Ref"], 0.5);
  EXPECT_EQ(smoke["per10Diff"], 0.0);
  EXPECT_EQ(smoke["carbs"], 65.0);
  EXPECT_EQ(smoke["carbsRef"], 40.0);
  EXPECT_EQ(smoke["note"], "доза разная — разница смешана с количеством углеводов");
  EXPECT_EQ(differences[1]["code"], "with");

  // Without any clean +60 the reference is the episodes without the factor.
  MealDiary dirty;
  // Each day has a factor of its own, so neither is clean. The day with the medicine rose by 2.0
  // and the other by 1.0; the first difference is therefore 2.0 − 1.0 = 1.0, each day serving as
  // the reference for the other.
  dirty.reading("11:50", 5.0, 1);
  dirty.food("12:00", "Гречка", 40, 1);
  dirty.other("med", "12:10", "", 1);
  dirty.reading("13:00", 7.0, 1);
  dirty.reading("11:50", 5.0, 2);
  dirty.food("12:00", "Гречка", 45, 2);
  dirty.other("smoke", "12:10", "", 2);
  dirty.reading("13:00", 6.0, 2);
  const Json differences_without_base = analyzeProduct(dirty.analyze(), "item:Гречка")["differences"];
  ASSERT_EQ(differences_without_base.size(), 2u);
  EXPECT_EQ(differences_without_base[0]["refName"], "без фактора");
  EXPECT_EQ(differences_without_base[0]["diff"], 1.0);
  EXPECT_TRUE(differences_without_base[0]["note"].is_null()) << "40 g against 45 g is the same dose";
}

TEST_F(ProductAnalysisTest, PredictionsAboutTheProductByRecordOrByName) {
  // Made at 11:55, just before the noon meal of that day, which is how a prediction without a
  // linked record finds its episode.
  auto prediction = [](int day, const char* result, const char* criteria, Json about) {
    return Json{{"type_code", "glucose"},
                {"made_at", "2025-03-0" + std::to_string(day) + "T11:55:00+03:00"},
                {"low", 6},
                {"high", 8},
                {"result", result},
                {"criteria", criteria},
                {"assumptions", ""},
                {"about_events", std::move(about)}};
  };
  // The first matches by record id although its text names no product. The second and fourth match
  // by word stems in any case or ending. The third has neither, so it concerns the whole meal, and
  // its hit is not added to the product's hits.
  const Rows predictions = {
      prediction(1, "hit", "обед как обычно", Json::array({buckwheat[0]->id}).dump()),  // stored as JSON text
      prediction(2, "miss", "если ГРЕЧКИ съел больше — выше 8", nullptr),
      prediction(3, "hit", "весь обед целиком", Json::array({"r999"})),
      prediction(4, "void", "гречневую кашу не трогаю", nullptr),
  };
  const Json about = product({}, predictions)["predictions"];
  ASSERT_EQ(about["about"].size(), 3u);
  EXPECT_EQ(about["about"][0]["episode"], 1);
  EXPECT_EQ(about["about"][1]["episode"], 2);
  EXPECT_EQ(about["about"][2]["episode"], 4);
  EXPECT_EQ(about["closed"], 2) << "a withdrawn prediction is not closed";
  EXPECT_EQ(about["hits"], 1);
  ASSERT_EQ(about["wholeMeal"].size(), 1u);
  EXPECT_EQ(about["wholeMeal"][0]["episode"], 3);
}

TEST(ProductWords, NamesBecomeCutLowerCaseWords) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> words;
  };
  // Endings are cut so that inflected forms still match: "Гречка" loses two letters, "каша" is
  // short enough to stay whole. Words of three letters or fewer and numbers are dropped, ё becomes
  // е, a hyphen separates words, and a repeated word is kept once.
  const Case cases[] = {
      {{"Гречка"}, {"греч"}},
      {{"гречневая каша"}, {"гречнев", "каша"}},
      {{"Ёжик в тумане"}, {"ежик", "тума"}},
      {{"Coca-Cola Zero 330"}, {"coca", "cola", "zero"}},
      {{"сыр", ""}, {}},
      {{"Гречка", "гречка"}, {"греч"}},
  };
  for (const Case& c : cases) EXPECT_EQ(productWords(c.names), c.words) << c.names.front();
}

TEST(ProductAnalysis, MainPointAndNameWhenThereAreNoEpisodes) {
  testing::ScopedTimeZone zone(testing::kMoscow);
  MealDiary diary;
  diary.food("12:00", "овсянка", 40);
  struct Case {
    const char* points;
    Json main;
  };
  // The 60-minute point is the main one when it is configured. Without it 90 is picked from 30, 90
  // and 120, although 30 is just as close to 60. No points at all give a null key.
  const Case cases[] = {
      {R"([{"min": 30, "tol": 10}, {"min": 60, "tol": 15}, {"min": 120, "tol": 30}])", "p60"},
      {R"([{"min": 30, "tol": 10}, {"min": 90, "tol": 15}, {"min": 120, "tol": 30}])", "p90"},
      {R"([{"min": 45, "tol": 10}])", "p45"},
      {R"([])", nullptr},
  };
  for (const Case& c : cases) {
    const OrderedJson settings = {{"windows", {{"points", OrderedJson::parse(c.points)}}}};
    // The diary holds only oatmeal, so no episode matches and the statistics must cope with an
    // empty set.
    const Json result = analyzeProduct(diary.analyze(settings), "item:гречка", {"Гречка"});
    EXPECT_EQ(result["mainKey"], c.main) << c.points;
    EXPECT_EQ(result["n"], 0);
    EXPECT_EQ(result["name"], "Гречка") << "no episode names it: the first given name";
    EXPECT_EQ(result["base"]["peak"], Json::parse(R"({"n": 0})"));
    EXPECT_TRUE(result["spreadWarning"].is_null());
    EXPECT_TRUE(result["byStart"].is_null());
  }
}

}  // namespace
}  // namespace velun
