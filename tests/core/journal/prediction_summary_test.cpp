/*
 * Checks how predictions are put into words and counted, using plain Json rows without a diary or
 * a repository. The first test settles which criteria texts count as real, and the summary in the
 * last test builds on that split. The middle one fixes the short text shown for each way a
 * prediction can end.
 */
#include "core/journal/prediction_summary.hpp"

#include <gtest/gtest.h>

namespace velun {
namespace {

TEST(PredictionSummary, BoilerplateCriteriaCountAsNone) {
  struct Case {
    Json criteria;
    bool has;
  };
  // Stock sentences count as nothing, alone or combined, and regardless of capitals or the final
  // full stop. One sentence of its own beside them is enough, as in the last case.
  const Case cases[] = {
      {"Коридор 6–8: попадание или промах.", false},
      {"коридор: попадание или промах", false},
      {"Критериев ветвления в дневнике нет.", false},
      {"Коридор 6–8: попадание или промах. Критериев в дневнике нет", false},
      {nullptr, false},
      {"", false},
      {"Выше 8 — версия про кофе держится, ниже — снимаю её.", true},
      {"Коридор 6–8: попадание или промах. Выше — кофе виноват.", true},
  };
  for (const auto& c : cases) EXPECT_EQ(hasCriteria(c.criteria), c.has) << c.criteria;
}

TEST(PredictionSummary, CellsSayHowEachPredictionEnded) {
  struct Case {
    Json prediction;
    const char* cell;
  };
  // Numbers are shown with a decimal comma and at most one decimal, so -0.95 becomes -1. The sign
  // of miss_by tells the side: 8.4 is 0.4 above the corridor, 5.55 is 0.95 below it. A missing
  // bound is a dash, and a row without a result is still waiting.
  const Case cases[] = {
      {{{"low", 6}, {"high", 8}, {"result", "hit"}, {"outcome_value", 7.14}}, "6–8 → 7,1 ✓"},
      {{{"low", 6}, {"high", 8}, {"result", "miss"}, {"outcome_value", 8.4}, {"miss_by", 0.4}}, "6–8 → 8,4 ✗ +0,4"},
      {{{"low", 6.5}, {"high", 8}, {"result", "miss"}, {"outcome_value", 5.55}, {"miss_by", -0.95}}, "6,5–8 → 5,6 ✗ -1"},
      {{{"low", 6}, {"high", 8}, {"result", "expired"}}, "6–8 не проверен (замер позже срока)"},
      {{{"low", 6}, {"high", 8}, {"result", "void"}}, "6–8 снят: условие изменилось"},
      {{{"low", 6}, {"high", 8}, {"result", "void"}, {"closed_note", "поел раньше"}}, "6–8 снят: поел раньше"},
      {{{"low", 6}, {"high", nullptr}}, "6–— ждёт"},
  };
  for (const auto& c : cases) EXPECT_EQ(predictionCell(c.prediction), c.cell) << c.prediction.dump();
}

TEST(PredictionSummary, CountsHitsWidthsAndGroups) {
  auto prediction = [](const char* made, double low, double high, const char* result, const char* criteria,
                       const char* model) {
    return Json{{"made_at", made}, {"low", low},          {"high", high},
                {"result", result}, {"criteria", criteria}, {"model", model}, {"hypothesis_title", nullptr}};
  };
  const Rows predictions = {
      prediction("2025-03-01T08:00:00+03:00", 6, 7, "hit", "выше 7 — кофе", "opus"),
      prediction("2025-03-02T08:00:00+03:00", 6, 9, "miss", "выше 9 — кофе", "opus"),
      prediction("2025-03-02T09:00:00+03:00", 6, 8, "hit", "Коридор 6–8: попадание или промах.", "haiku"),
      prediction("2025-03-03T08:00:00+03:00", 6, 8, "expired", "", "opus"),
      prediction("2025-03-03T09:00:00+03:00", 6, 8, "void", "", "opus"),
      prediction("2025-02-01T08:00:00+03:00", 6, 8, "hit", "раньше окна", "opus"),
  };
  // The February row falls before from and is dropped; without to the period has no end. The total
  // of 5 includes the expired and void rows, but closed counts just the two hits and the miss.
  const Json summary = summarizePredictions(predictions, {.from = "2025-03-01T00:00:00+03:00", .to = std::nullopt});
  EXPECT_EQ(summary["total"], 5);
  EXPECT_EQ(summary["closed"], 3);
  EXPECT_EQ(summary["hits"], 2);
  EXPECT_EQ(summary["expired"], 1);
  EXPECT_EQ(summary["voided"], 1);
  EXPECT_EQ(summary["with_criteria"]["n"], 2);
  EXPECT_EQ(summary["with_criteria"]["hits"], 1);
  // The widths 1 and 3 average to 2.0. Of the two, the corridor 6 to 7 is the one that counts as
  // narrow.
  EXPECT_EQ(summary["with_criteria"]["width"], 2.0);
  EXPECT_EQ(summary["with_criteria"]["narrow"], (Json{{"n", 1}, {"hits", 1}}));
  EXPECT_EQ(summary["without_criteria"]["by_model"]["haiku"]["hits"], 1);
  // Rows without a hypothesis title are gathered under a dash, and the 3 here are the closed ones.
  EXPECT_EQ(summary["by_hypothesis"]["—"]["n"], 3);
}

}  // namespace
}  // namespace velun
