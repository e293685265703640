/*
 * Takes predictions from creation to settlement against a fixture repository: addPrediction stores
 * a corridor, a later reading handed to resolvePredictions closes it as hit, miss or expired, and
 * voidPrediction withdraws it. The fixture class shares one repository, its clock and the glucose
 * type id, and the tests mostly read the outcome back from the predictions table. Hypotheses and
 * evidence are covered too, since their listing counts those predictions and links. The later
 * tests cover stored rules that replace the built-in one, validation of typed prediction input,
 * and import of past predictions, which are closed by readings already in the journal.
 */
#include <gtest/gtest.h>

#include "core/common/errors.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/evidence.hpp"
#include "core/journal/hypotheses.hpp"
#include "core/journal/prediction_input.hpp"
#include "core/journal/prediction_summary.hpp"
#include "core/journal/predictions.hpp"
#include "core/journal/rules.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

class PredictionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Members are built before SetUp runs, so the repository is ready here. The fixture's profile
    // has to contain a type with the code glucose.
    glucose = f.repo->db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = 'glucose'", {f.repo->profileId()});
  }

  // A prediction made at 09:00 of the fixture's day.
  std::string predict(const Json& target) {
    // A null target is passed through as it is and makes a prediction without a deadline, which
    // the next reading settles.
    return addPrediction(*f.repo, {{"type_id", glucose}, {"low", 6}, {"high", 8}, {"target_at", target},
                                   {"criteria", "попадание — версия держится"}});
  }

  // Writes a reading and lets it settle predictions, as the record tools do.
  Rows reading(const char* time, double value, bool test = false) {
    auto& repo = *f.repo;
    // The event has to be inserted first, because settlement needs its id and keeps it as
    // outcome_event_id. Inserting alone settles nothing, so the returned rows are exactly the
    // predictions this reading closed. The test flag goes to both calls, or the stored event and
    // the settlement would disagree.
    const std::string id =
        insertEvent(repo, {{"type_id", glucose}, {"at", time}, {"data", {{"value", value}}}, {"is_test", test}});
    return resolvePredictions(repo, {{"id", id}, {"type_id", glucose}, {"at", time}, {"value", value}, {"is_test", test}});
  }

  // Reads the row anew on each call, so a check made after a settlement sees the new state. The
  // result is dereferenced unchecked, so the id must exist.
  Row stored(const std::string& id) { return *f.repo->db().selectOne("SELECT * FROM predictions WHERE id = ?", {id}); }

  RepoFixture f;  // now: 2025-03-05 09:00 MSK
  std::string glucose;
};

// The window opens 30 minutes before the target, at 11:30. The 11:25 reading is 35 minutes early
// and must leave the prediction open; had its 9.9 been scored, the result would be a miss and the
// 11:35 reading would find nothing to settle.
TEST_F(PredictionsTest, ATargetedPredictionWaitsForItsWindow) {
  const std::string id = predict("2025-03-05T12:00:00+03:00");
  EXPECT_TRUE(reading("2025-03-05T11:25:00+03:00", 9.9).empty()) << "more than 30 minutes early";
  ASSERT_EQ(reading("2025-03-05T11:35:00+03:00", 7.1).size(), 1u);
  EXPECT_EQ(stored(id)["result"], "hit");
  EXPECT_EQ(stored(id)["miss_by"], 0.0);
}

// The limit is 45 minutes after the target, and 12:46 is 46 minutes after 12:00. The value 7 lies
// inside the corridor, so the expired result shows that lateness outweighs a matching value.
TEST_F(PredictionsTest, AReadingLongAfterTheTargetExpiresIt) {
  const std::string id = predict("2025-03-05T12:00:00+03:00");
  reading("2025-03-05T12:46:00+03:00", 7);
  const Row row = stored(id);
  EXPECT_EQ(row["result"], "expired");
  // Nothing was scored, so the miss stays null rather than 0, yet the reading that closed the
  // prediction is still linked.
  EXPECT_TRUE(row["miss_by"].is_null());
  EXPECT_EQ(row["closed_note"], "замер в 12:46 — позже срока 12:00 больше чем на 45 мин");
  EXPECT_TRUE(row["outcome_event_id"].is_string());
}

TEST_F(PredictionsTest, ATargetThatPassesWithoutAReadingLeavesItWaiting) {
  const std::string id = predict("2025-03-05T10:00:00+03:00");
  // Moves the clock far past the 10:45 limit. Time alone writes nothing to the row; a prediction
  // changes state only when a reading arrives, so it is still listed as open.
  f.clock.advance(std::chrono::hours(5));  // 14:00, no reading since
  EXPECT_TRUE(stored(id)["result"].is_null());
  PredictionFilter open_only;
  open_only.open = true;
  Rows open = listPredictions(*f.repo, open_only);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(predictionCell(open[0]), "6–8 ждёт");
  // The first reading afterwards settles it as expired rather than scoring a stale corridor.
  reading("2025-03-05T14:05:00+03:00", 7);
  EXPECT_EQ(stored(id)["result"], "expired");
}

TEST_F(PredictionsTest, WithoutTargetTheNextReadingScoresItWithSignedMiss) {
  struct Case {
    double value;
    const char* result;
    double miss_by;
  };
  // The miss is the signed distance to the nearer bound: 8.4 − 8 = 0.4 above, 5.55 − 6 = −0.45
  // below. Both bounds belong to the corridor, so 6 and 8 are hits with a miss of 0.
  const Case cases[] = {{8.4, "miss", 0.4}, {5.55, "miss", -0.45}, {6, "hit", 0}, {8, "hit", 0}};
  // Each case gets its own minute, starting at 09:10, after the prediction's 09:00. Every
  // prediction is settled before the next one is made, so one reading never meets two open ones.
  int minute = 10;
  for (const auto& c : cases) {
    const std::string id = predict(nullptr);
    const std::string time = "2025-03-05T09:" + std::to_string(minute++) + ":00+03:00";
    reading(time.c_str(), c.value);
    EXPECT_EQ(stored(id)["result"], c.result) << c.value;
    // In binary floating point 8.4 − 8 is six units in the last place away from 0.4, more than the
    // four this check tolerates, so the stored miss has to be rounded.
    EXPECT_DOUBLE_EQ(stored(id)["miss_by"].get<double>(), c.miss_by) << c.value;
  }
}

TEST_F(PredictionsTest, TestReadingsAndRealPredictionsNeverMeet) {
  const std::string id = predict(nullptr);
  // The value and time would settle an untargeted prediction; only the test flag keeps the two
  // apart.
  EXPECT_TRUE(reading("2025-03-05T09:30:00+03:00", 7, true).empty());
  EXPECT_TRUE(stored(id)["result"].is_null());
  // A reading made before the prediction does not settle it either.
  EXPECT_TRUE(reading("2025-03-05T08:30:00+03:00", 7).empty());
}

TEST_F(PredictionsTest, WithdrawnAndExpiredOnesDoNotCountForTheHypothesis) {
  auto& repo = *f.repo;
  const std::string hypothesis = saveHypothesis(repo, {{"title", "  кофе поднимает сахар  "}, {"author", "user"}});
  const std::string expired = addPrediction(repo, {{"type_id", glucose}, {"hypothesis_id", hypothesis}, {"low", 6},
                                                   {"high", 8}, {"target_at", "2025-03-05T10:00:00+03:00"}});
  const std::string withdrawn = addPrediction(repo, {{"type_id", glucose}, {"hypothesis_id", hypothesis}, {"low", 6},
                                                     {"high", 8}, {"target_at", "2025-03-05T18:00:00+03:00"}});
  // Withdrawn while still open, which is why this call succeeds.
  EXPECT_TRUE(voidPrediction(repo, withdrawn, "условие изменилось"));
  // An hour past the 10:00 target, so it expires the first prediction. The same attempt to
  // withdraw then returns false.
  reading("2025-03-05T11:00:00+03:00", 7);
  EXPECT_FALSE(voidPrediction(repo, expired, "поздно")) << "closed ones stay closed";
  Rows listed = listHypotheses(repo);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["title"], "кофе поднимает сахар");
  // One prediction expired and the other was withdrawn, so neither was scored and the count is 0
  // although both rows name this hypothesis.
  EXPECT_EQ(listed[0]["n_pred"], 0);
  EXPECT_EQ(listed[0]["last_touch"], stored(withdrawn)["made_at"]);
  ASSERT_TRUE(findPredictionByPrefix(repo, withdrawn.substr(0, 8)));
  EXPECT_EQ((*findPredictionByPrefix(repo, withdrawn.substr(0, 8)))["type_code"], "glucose");
}

TEST_F(PredictionsTest, EvidenceKeepsOneLinkPerRecordWithTheLatestRole) {
  auto& repo = *f.repo;
  const std::string hypothesis = saveHypothesis(repo, {{"title", "кофе поднимает сахар"}});
  const std::string event = insertEvent(repo, {{"type_id", glucose}, {"at", "2025-03-05T08:00:00+03:00"},
                                               {"data", {{"value", 8.2}}}});
  const std::string link = linkEvidence(repo, hypothesis, event, "for", "после кофе");
  // Linking the same pair again returns the same link id and overwrites the role, so a record
  // can't stand both for and against one hypothesis.
  EXPECT_EQ(linkEvidence(repo, hypothesis, event, "against", nullptr), link);
  // An unknown role throws before anything changes: the link below still reads "against".
  EXPECT_THROW(linkEvidence(repo, hypothesis, event, "maybe"), UserError);
  Rows links = listEvidence(repo, hypothesis);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]["role"], "against");
  EXPECT_EQ(links[0]["type_code"], "glucose");
  EXPECT_EQ(listHypotheses(repo)[0]["n_against"], 1);
  unlinkEvidence(repo, link);
  EXPECT_TRUE(listEvidence(repo, hypothesis).empty());
}

TEST_F(PredictionsTest, SavingAHypothesisKeepsWhatWasNotGivenAndClearsTheReason) {
  auto& repo = *f.repo;
  const std::string id = saveHypothesis(repo, {{"title", "версия"}, {"basis", "3 повтора"}});
  // With an id the save is a partial update: title and basis are not given here and must survive.
  saveHypothesis(repo, {{"id", id}, {"status", "rejected"}, {"closed_reason", "не подтвердилась"}});
  Row row = *repo.db().selectOne("SELECT * FROM hypotheses WHERE id = ?", {id});
  EXPECT_EQ(row["title"], "версия");
  EXPECT_EQ(row["basis"], "3 повтора");
  EXPECT_EQ(row["closed_reason"], "не подтвердилась");
  // The closing reason is the exception to keeping what was not given: moving back to "testing"
  // clears it, so an open hypothesis carries no stale reason.
  saveHypothesis(repo, {{"id", id}, {"status", "testing"}});
  row = *repo.db().selectOne("SELECT * FROM hypotheses WHERE id = ?", {id});
  EXPECT_EQ(row["status"], "testing");
  EXPECT_TRUE(row["closed_reason"].is_null());
}

}  // namespace
}  // namespace velun

namespace velun {
namespace {

TEST(AppRules, AStoredRuleWithTheBuiltInIdReplacesIt) {
  testing::RepoFixture f;
  auto& repo = *f.repo;
  Rows rules = effectiveAppRules(repo);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]["builtin"], true);
  const std::string builtin_id = builtinAppRules()[0]["id"];
  // Written with SQL because the row must carry the built-in rule's own id. It takes that rule's
  // place, so adding one more rule gives two in all, not three.
  repo.db().execute(
      "INSERT INTO rules (id, text, since, scope, updated_at, profile_id) VALUES (?, 'своя редакция', ?, 'app', ?, ?)",
      {builtin_id, repo.nowIso(), repo.nowIso(), repo.profileId()});
  const std::string added = addRule(repo, "  ещё правило  ", "app");
  rules = effectiveAppRules(repo);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0]["text"], "своя редакция");
  EXPECT_EQ(rules[0]["builtin"], false);
  EXPECT_EQ(rules[1]["text"], "ещё правило");
  // The scope decides which list a rule belongs to, so the change moves it out of the app rules
  // and into the program's.
  setRuleScope(repo, added, "program");
  EXPECT_EQ(listRules(repo, "program").size(), 1u);
  EXPECT_EQ(effectiveAppRules(repo).size(), 1u);
}

}  // namespace
}  // namespace velun

namespace velun {
namespace {

TEST(PredictionInput, RefusesWhatCannotBeScoredWithTheReason) {
  testing::RepoFixture f;  // 2025-03-05 09:00 MSK
  auto& repo = *f.repo;
  struct Case {
    Json input;
    const char* error;
  };
  // Valid as it stands, decimal comma included. Each case below replaces one field, so the
  // expected message can come only from that field.
  const Json base = {{"type", "glucose"}, {"low", "6"}, {"high", "8,5"}, {"criteria", "выше — кофе"}};
  auto with = [&](Json changes) {
    Json input = base;
    input.update(changes);
    return input;
  };
  const Case cases[] = {
      {with({{"type", "bogus"}}), "Типа «bogus» в программе нет."},
      {with({{"low", 9}}), "Нужен коридор low ≤ high."},
      {with({{"high", "много"}}), "Нужен коридор low ≤ high."},
      {with({{"center", 9}}), "Центр — число внутри коридора."},
      {with({{"criteria", "  "}}), "Нужны критерии — что будет значить результат, заявленные до замера."},
      {with({{"target", "после обеда"}}), "Не понял момент «после обеда»."},
      {with({{"hypothesis", "abcd1234"}}), "Версии [abcd1234] нет."},
      {with({{"about", {"ffff0000"}}}), "about: записи [ffff0000] нет."},
  };
  for (const auto& c : cases) EXPECT_EQ(readPredictionInput(repo, c.input, f.clock.now()).error, c.error) << c.input;

  // A bare "12.30" is read as a time on the day of the clock passed in, here 5 March.
  const PredictionInput ok = readPredictionInput(repo, with({{"target", "12.30"}, {"center", "7"}}), f.clock.now());
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(ok.prediction["target_at"], "2025-03-05T12:30:00.000+03:00");
  EXPECT_EQ(ok.prediction["high"], 8.5);
  EXPECT_EQ(ok.prediction["center"], 7.0);
}

TEST(PredictionInput, ImportedPredictionsCloseAgainstTheJournal) {
  testing::RepoFixture f;
  auto& repo = *f.repo;
  const std::string glucose = repo.db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = 'glucose'", {repo.profileId()});
  // No outcome is named, so the import has to find a reading near the 10:00 target by itself. With
  // an empty journal it answers with an error instead of leaving the prediction open.
  const Json base = {{"type_id", glucose}, {"low", 6}, {"high", 8}, {"made_at", "2025-03-01T08:00:00+03:00"},
                     {"target_at", "2025-03-01T10:00:00+03:00"}, {"quote", "прогноз 6–8"}};
  EXPECT_EQ(importPrediction(repo, base)["error"],
            "замера после прогноза в журнале нет — сначала импортируй замер (record_events + import_source), потом прогноз");
  insertEvent(repo, {{"type_id", glucose}, {"at", "2025-03-01T09:00:00+03:00"}, {"data", {{"value", 5}}}});  // too early
  // Fifteen minutes early, so inside the window, while 09:00 was a full hour early and is passed
  // over. The miss is 8.5 − 8 = 0.5.
  const std::string outcome =
      insertEvent(repo, {{"type_id", glucose}, {"at", "2025-03-01T09:45:00+03:00"}, {"data", {{"value", 8.5}}}});
  const Json imported = importPrediction(repo, base);
  EXPECT_EQ(imported["result"], "miss");
  EXPECT_EQ(imported["miss_by"], 0.5);
  EXPECT_EQ(imported["outcome_event_id"], outcome);
  EXPECT_EQ(repo.db().scalar("SELECT origin FROM predictions WHERE id = ?", {imported["id"]}), "import");

  Json explicit_outcome = base;
  explicit_outcome["outcome_event_id"] = outcome;
  // The named outcome was taken at 09:45, before this 11:00, so the import is refused: a
  // prediction must precede its reading.
  explicit_outcome["made_at"] = "2025-03-01T11:00:00+03:00";
  EXPECT_EQ(importPrediction(repo, explicit_outcome)["error"], "исход раньше прогноза — прогноз ставится до замера");
}

}  // namespace
}  // namespace velun
