// The chat's side panel of versions: short titles, which hypothesis lands in which group, the
// folds of older ones, the waiting predictions and the counts beside each entry.
#include <gtest/gtest.h>

#include <map>

#include "core/common/time.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/evidence.hpp"
#include "core/journal/hypotheses.hpp"
#include "core/journal/predictions.hpp"
#include "core/journal/versions_panel.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// The pieces used below are Cyrillic letters of two bytes in UTF-8, so 70 repeats are 70
// characters but 140 bytes. The expected cuts hold only if lengths are counted in characters.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A lead-in is the text before a dash or colon and must be 12 to 70 characters long. Without one,
// a title of up to 70 characters stays whole, and a longer one is cut and ends in "…".
TEST(ShortHypothesisTitle, KeepsALeadInOrCutsALongTitleAtAWord) {
  struct Case {
    std::string title;
    std::string expected;
    const char* why;
  } cases[] = {
      {"Кофе после еды поднимает сахар — проверка на неделе", "Кофе после еды поднимает сахар", "dash lead-in"},
      {"Вечерний перекус: сахар утром выше", "Вечерний перекус", "colon lead-in"},
      {"Утром сахара: выше", "Утром сахара", "a lead-in of exactly 12 characters"},
      {"Утром сахар: выше", "Утром сахар: выше", "11 characters are no lead-in"},
      {"Кофе: утром натощак сильнее — проверить неделю", "Кофе: утром натощак сильнее",
       "a separator too early is passed over for a later one"},
      {repeat("к", 70) + " — вывод", repeat("к", 70), "a lead-in of exactly 70 characters"},
      {repeat("к", 71) + " — вывод", repeat("к", 66) + "…", "a longer lead-in is not one; one long word is cut inside"},
      {"Сахар после гречки выше, чем после риса, если есть её вечером или днём",
       "Сахар после гречки выше, чем после риса, если есть её вечером или днём", "70 characters stay whole"},
      {"Сахар после гречки выше, чем после риса, если есть её вечером, а не днём и без хлеба",
       "Сахар после гречки выше, чем после риса, если есть её вечером, а…", "the cut word goes"},
      {repeat("к", 30) + " " + repeat("л", 35) + " " + repeat("м", 10), repeat("к", 30) + " " + repeat("л", 35) + "…",
       "a cut right at a word's end keeps the word"},
      {repeat("к", 30) + " " + repeat("л", 36) + " " + repeat("м", 10), repeat("к", 30) + "…",
       "a cut one letter into a word drops it"},
  };
  // The long cases fit a cut after 66 characters. 30 + 1 + 35 is exactly 66, so the second word is
  // complete and stays. With 36 letters it would end at 67, so its remaining piece is dropped and
  // only the first 30 letters are left. A single word of 71 letters has no earlier word to fall
  // back to, so it keeps its first 66.
  for (const Case& c : cases) EXPECT_EQ(shortHypothesisTitle(c.title), c.expected) << c.why;
}

// Gives each test its own repository and a clock that stands still until moved. The helpers write
// through the journal's own functions, which take the current time from that clock, so at() has to
// come before the writes it should date.
class VersionsPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glucose = f.repo->db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = 'glucose'", {f.repo->profileId()});
  }

  void at(const char* time) { f.clock.set(*parseIsoTime(time)); }

  std::string hypothesis(const char* title, const char* status, bool pinned = false) {
    return saveHypothesis(*f.repo, {{"title", title}, {"status", status}, {"pinned", pinned}});
  }

  // A null target means the prediction waits for the next reading instead of a set time. The
  // corridor of 6 to 8 decides which readings below count as hits.
  std::string predict(const std::string& hypothesis_id, const Json& target = nullptr) {
    return addPrediction(*f.repo, {{"type_id", glucose}, {"hypothesis_id", hypothesis_id}, {"low", 6}, {"high", 8},
                                   {"target_at", target}, {"criteria", "выше 8 — версия крепнет"}});
  }

  // A reading at `time`, settling what it settles, linked to the hypothesis when one is given.
  std::string reading(const char* time, double value, const std::string& hypothesis_id = "", const char* role = "for") {
    auto& repo = *f.repo;
    // The event's time comes from the argument and not from the clock, so a test can store a
    // reading older than "now". Inserting alone settles no prediction here; resolvePredictions is
    // called with the same id and values, and the evidence link needs the id of the stored event.
    const std::string id = insertEvent(repo, {{"type_id", glucose}, {"at", time}, {"data", {{"value", value}}}, {"is_test", false}});
    (void)resolvePredictions(repo, {{"id", id}, {"type_id", glucose}, {"at", time}, {"value", value}, {"is_test", false}});
    if (!hypothesis_id.empty()) (void)linkEvidence(repo, hypothesis_id, id, role);
    return id;
  }

  static std::vector<std::string> titles(const Json& entries) {
    std::vector<std::string> out;
    for (const Json& entry : entries) out.push_back(entry["title"]);
    return out;
  }

  RepoFixture f;  // now: 2025-03-05 09:00 MSK
  std::string glucose;
};

TEST_F(VersionsPanelTest, AnEmptyDiaryInvitesToStartAVersion) {
  const Json panel = versionsPanel(*f.repo);
  EXPECT_EQ(panel["empty"],
            "Версий пока нет. Скажи «хочу проверить: …» — ИИ заведёт версию и будет ставить прогнозы до замеров.");
  EXPECT_TRUE(panel["groups"].empty());
  EXPECT_TRUE(panel["folds"].empty());
  EXPECT_EQ(panel["rejected"], "");
  EXPECT_EQ(panel["figure"], (Json{{"label", "Прогнозы попали"}, {"value", "0 / 0"}}));
}

TEST_F(VersionsPanelTest, PinnedComeFirstRejectedOnlyCountAndQuietOnesFoldAway) {
  // Written 12 days ago and never touched since: folds under "давно не трогали".
  at("2025-02-21T09:00:00+03:00");
  hypothesis("гречка поднимает сахар сильнее риса", "established");
  // Starts as old as the one above, but the prediction added on 4 March lifts it back among the
  // recent ones.
  const std::string touched = hypothesis("кофе натощак поднимает сахар", "established");
  const std::string edited = hypothesis("прогулка после ужина снижает сахар", "probable");
  reading("2025-02-21T08:00:00+03:00", 7, edited);
  hypothesis("сыр на ночь — сахар утром выше", "rejected", true);
  hypothesis("овсянка быстрее гречки", "rejected");
  // Exactly seven days before now still counts as recent.
  at("2025-02-26T09:00:00+03:00");
  // From 26 February to 5 March 2025 is seven days, the last age that is still recent. The panel
  // shortens this title to "вечерний перекус", its lead-in before the dash.
  hypothesis("вечерний перекус — сахар утром выше", "probable");
  at("2025-03-04T09:00:00+03:00");
  predict(touched);  // a new prediction touches the old hypothesis
  // An edit is no touch: its only record is old, so it stays among the quiet ones.
  (void)saveHypothesis(*f.repo, {{"id", edited}, {"status", "probable"}, {"basis", "2 вечера из 3"}});
  // Pinning outweighs status: this established one goes to the pinned group and is left out of the
  // established fold and its count.
  hypothesis("хлеб с маслом поднимает сахар медленнее", "established", true);
  hypothesis("пицца держит сахар до утра", "testing");
  hypothesis("сон — до 23:00, и утренний сахар ниже", "testing", true);
  at("2025-03-05T09:00:00+03:00");

  const Json panel = versionsPanel(*f.repo);
  EXPECT_EQ(panel["empty"], "");
  ASSERT_EQ(panel["groups"].size(), 2u);
  EXPECT_EQ(panel["groups"][0]["title"], "Закреплено");
  EXPECT_EQ(titles(panel["groups"][0]["entries"]),
            (std::vector<std::string>{"сон — до 23:00, и утренний сахар ниже", "хлеб с маслом поднимает сахар медленнее"}))
      << "a pinned rejected one is not shown; a lead-in under 12 characters stays whole";
  EXPECT_EQ(panel["groups"][1]["title"], "Проверяется");
  EXPECT_EQ(titles(panel["groups"][1]["entries"]), (std::vector<std::string>{"пицца держит сахар до утра"}));

  ASSERT_EQ(panel["folds"].size(), 2u);
  const Json& established = panel["folds"][0];
  EXPECT_EQ(established["key"], "established");
  // The number covers the nested fold too: one recent entry and one quiet one make 2.
  EXPECT_EQ(established["title"], "Установлено · 2");
  EXPECT_EQ(titles(established["entries"]), (std::vector<std::string>{"кофе натощак поднимает сахар"}));
  EXPECT_EQ(established["old"]["key"], "established:old");
  EXPECT_EQ(established["old"]["title"], "давно не трогали · 1");
  EXPECT_EQ(titles(established["old"]["entries"]), (std::vector<std::string>{"гречка поднимает сахар сильнее риса"}));
  const Json& probable = panel["folds"][1];
  EXPECT_EQ(probable["title"], "Вероятно · 2");
  EXPECT_EQ(titles(probable["entries"]), (std::vector<std::string>{"вечерний перекус"}));
  EXPECT_EQ(titles(probable["old"]["entries"]), (std::vector<std::string>{"прогулка после ужина снижает сахар"}));

  // The pinned rejected one is counted here with the other, although neither is listed.
  EXPECT_EQ(panel["rejected"], "снятые · 2 — на странице версий");
}

TEST_F(VersionsPanelTest, AFoldWithoutOldOnesHasNoNestedFold) {
  hypothesis("кофе натощак поднимает сахар", "probable");
  const Json panel = versionsPanel(*f.repo);
  ASSERT_EQ(panel["folds"].size(), 1u);
  EXPECT_EQ(panel["folds"][0]["title"], "Вероятно · 1");
  // The nested fold is null when nothing is old, so a reader of the panel must test for that
  // before using its title or entries.
  EXPECT_TRUE(panel["folds"][0]["old"].is_null());
}

TEST_F(VersionsPanelTest, EntriesShowLinksBeforeScoresAndTheFullTitleOnlyWhenShortened) {
  const std::string linked = hypothesis("кофе натощак поднимает сахар — утром заметнее", "testing");
  const std::string scored = hypothesis("прогулка после ужина снижает сахар", "testing");
  hypothesis("пицца держит сахар до утра", "testing");
  predict(linked);
  predict(scored);
  at("2025-03-05T10:00:00+03:00");
  // At 7.1 this reading lies within 6 to 8 and closes both open predictions as hits. The next
  // reading finds none open, so the score stays 1/1. The linked hypothesis has a score as well,
  // but its evidence links, one for and one against, are shown instead.
  reading("2025-03-05T10:00:00+03:00", 7.1, linked, "against");
  reading("2025-03-05T10:00:00+03:00", 7.2, linked);

  // Indexed by title because the order of the entries is not what this test fixes. Nothing is
  // pinned, so the first group is the one with status "testing".
  std::map<std::string, Json> by_title;
  const Json panel = versionsPanel(*f.repo);
  for (const Json& entry : panel["groups"][0]["entries"]) by_title[entry["title"]] = entry;
  const Json& with_links = by_title["кофе натощак поднимает сахар"];
  EXPECT_EQ(with_links["counts"], "+1 −1");
  EXPECT_EQ(with_links["countsHint"], "");
  EXPECT_EQ(with_links["fullTitle"], "кофе натощак поднимает сахар — утром заметнее");
  EXPECT_EQ(with_links["pinned"], false);
  const Json& with_score = by_title["прогулка после ужина снижает сахар"];
  EXPECT_EQ(with_score["counts"], "1/1") << "one reading closes every open prediction of its type";
  EXPECT_EQ(with_score["countsHint"], "прогнозы: попали / всего");
  EXPECT_EQ(with_score["fullTitle"], "");
  EXPECT_EQ(by_title["пицца держит сахар до утра"]["counts"], "");
}

TEST_F(VersionsPanelTest, FiveWaitingPredictionsNewestFirstAndTheHitFigure) {
  const std::string id = hypothesis("кофе натощак поднимает сахар", "testing");
  predict(id);
  at("2025-03-05T09:30:00+03:00");
  reading("2025-03-05T09:30:00+03:00", 9);  // a miss
  // The miss closed the first prediction, so a new one is needed for the next reading to settle.
  predict(id);
  at("2025-03-05T09:40:00+03:00");
  reading("2025-03-05T09:40:00+03:00", 7);  // a hit
  // Minutes 41 to 46 make six waiting predictions, one more than the panel shows. Moving the clock
  // gives them different creation times, and only the last has a target of 12:30, so finding "к
  // 12:30" in first place proves that the newest leads.
  for (int minute = 41; minute <= 46; ++minute) {
    at(("2025-03-05T09:" + std::to_string(minute) + ":00+03:00").c_str());
    predict(id, minute == 46 ? Json("2025-03-05T12:30:00+03:00") : Json());
  }

  const Json panel = versionsPanel(*f.repo);
  ASSERT_EQ(panel["pending"].size(), 5u);
  EXPECT_EQ(panel["pending"][0]["when"], "к 12:30");
  EXPECT_EQ(panel["pending"][1]["when"], "на следующий замер");
  EXPECT_EQ(panel["pending"][0]["type"], "Сахар");
  EXPECT_EQ(panel["pending"][0]["corridor"], "6–8");
  // Two predictions were settled, by 9 as a miss and by 7 as a hit; the six still waiting do not
  // enter the total.
  EXPECT_EQ(panel["figure"]["value"], "1 / 2");
}

}  // namespace
}  // namespace velun
