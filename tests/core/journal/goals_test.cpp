/*
 * Follows goals from creation to their end: added by the user, proposed by the assistant or seeded
 * from a program's templates, then measured, remarked on and closed. Records go in through
 * insertEvent and have no effect on a goal by themselves; goalNudges then works out the progress,
 * returns what is worth saying and stores what was said. Most results depend on the fixture's
 * clock, so tests move it before they write records. The rest covers refusals, lookup by id or
 * title, test mode, export and import, and the text block given to the assistant.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "core/common/time.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/goal_action.hpp"
#include "core/journal/goal_templates.hpp"
#include "core/journal/goal_texts.hpp"
#include "core/journal/goals.hpp"
#include "core/journal/program_create.hpp"
#include "core/journal/program_export.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using std::chrono::hours;

// Four types chosen for their differences: a plain number, a count with items, a type with a
// second numeric field, and one whose main field is text and so cannot carry a goal.
const Json kTypes = Json::parse(R"([
  {"code": "weight", "name": "Вес", "main_field": "value",
   "fields": [{"code": "value", "name": "Вес", "kind": "number", "unit": "кг", "required": 1}]},
  {"code": "smoke", "name": "Курево", "has_items": 1, "main_field": "value",
   "fields": [{"code": "value", "name": "Штук", "kind": "int", "unit": "шт", "required": 1}]},
  {"code": "steps", "name": "Шаги", "main_field": "value",
   "fields": [{"code": "value", "name": "Шагов", "kind": "int", "required": 1},
              {"code": "km", "name": "Расстояние", "kind": "number", "unit": "км"}]},
  {"code": "mood", "name": "Настроение", "main_field": "what",
   "fields": [{"code": "what", "name": "Что", "kind": "text", "required": 1}]}
])");

class GoalsTest : public ::testing::Test {
 protected:
  // Replaces the fixture's default program as the current one, so the tests see just the types
  // above and start with no goals.
  GoalsTest() {
    createProfile(repo(), ProfileSource::fromImport({{"profile", {{"name", "Цели"}}}, {"types", kTypes}}));
  }

  Repository& repo() { return *fx.repo; }
  // The parse result is dereferenced unchecked, so the text must be a valid ISO time.
  TimePoint at(const char* text) { return *parseIsoTime(text); }
  void setNow(const char* text) { fx.clock.set(at(text)); }

  std::string typeId(const std::string& code) {
    // The profile is part of the condition because codes repeat between programs: one test below
    // adds a second program that also has "weight".
    return fx.db().scalar("SELECT id FROM types WHERE code = ? AND profile_id = ?", {code, repo().profileId()});
  }

  // A record of the type now, its main field (or another) holding the number.
  void record(const std::string& code, double value, const std::string& field = "value") {
    // Writes the record and nothing more. A test that wants the goal to react has to call nudges()
    // afterwards.
    insertEvent(repo(), {{"type_id", typeId(code)}, {"at", localIsoTime(repo().now())}, {"data", {{field, value}}}});
  }

  // `words` is the user's message, against which a quote in `args` is checked. Arguments without
  // an "action" are taken as "add".
  GoalActionResult act(const Json& args, const std::string& by = "user", const std::string& words = "") {
    return goalAction(repo(), args, words, {.now = repo().now(), .by = by});
  }

  // For goals that must be accepted: a refusal fails the test and prints its text.
  Goal added(const Json& args) {
    const auto result = act(args);
    EXPECT_FALSE(result.failed) << result.content;
    return *result.goal;
  }

  // Not a plain read: it stores the mark of what was said and can close the goal, so a second call
  // with nothing new returns an empty list.
  std::vector<std::string> nudges(const std::string& code) { return goalNudges(repo(), {typeId(code)}, repo().now()); }

  testing::RepoFixture fx;
};

TEST_F(GoalsTest, ADailyMaximumSpeaksWhenNearAndWhenPassedOnceADay) {
  setNow("2025-03-04T20:00:00+03:00");
  record("smoke", 25);  // yesterday over the norm
  setNow("2025-03-05T09:00:00+03:00");
  // With neither kind nor title given, the goal comes out as a daily one and its title is composed
  // from the type, the sign and the number.
  const Goal goal = added({{"type", "smoke"}, {"op", "<="}, {"target", 20}});
  EXPECT_EQ(goal.title, "Курево: <= 20 в день");
  EXPECT_EQ(goal.kind, "daily");

  // `smoked` is added to the day's total, `said` is what the next call must return and `mark` is
  // what the goal must remember afterwards.
  struct Step {
    double smoked;
    std::vector<std::string> said;
    std::string mark;
  };
  // The totals run 17, 18, 18, 21, 23 against a norm of 20. 18 is the first to count as near, and
  // 21 passes the norm, which is a new reason to speak on the same day. Repeats are silent because
  // the mark holds both the date and the stage reached. The "0 дн. из 1" counts yesterday's 25;
  // the unfinished day is left out.
  const std::vector<Step> steps = {
      {17, {}, ""},
      {1, {"«Курево: <= 20 в день»: до нормы дня осталось меньше 10%. сегодня 18 (≤ 20); в норме 0 дн. из 1 за неделю"},
       "2025-03-05:near"},
      {0, {}, "2025-03-05:near"},
      {3, {"«Курево: <= 20 в день»: норма дня превышена. сегодня 21 (≤ 20); в норме 0 дн. из 1 за неделю"},
       "2025-03-05:over"},
      {2, {}, "2025-03-05:over"},
  };
  for (const Step& step : steps) {
    fx.clock.advance(std::chrono::minutes(30));
    record("smoke", step.smoked);
    EXPECT_EQ(nudges("smoke"), step.said) << "after " << step.smoked;
    EXPECT_EQ(findGoal(repo(), goal.id.substr(0, 8))->reportedMark, step.mark);
  }
  // The next day starts afresh; two days with records count, the day without none.
  setNow("2025-03-07T09:00:00+03:00");
  // The stored mark names 5 March, so being near the norm is news again on the 7th. The two
  // counted days are the 4th with 25 and the 5th with 23, both over.
  record("smoke", 19);
  EXPECT_EQ(nudges("smoke"),
            std::vector<std::string>{"«Курево: <= 20 в день»: до нормы дня осталось меньше 10%. сегодня 19 (≤ 20); "
                                     "в норме 0 дн. из 2 за неделю"});
  // The block ends with the day the goal was last spoken of, which comes from the call just above.
  EXPECT_EQ(goalsContext(repo(), repo().now()),
            "[Цели (заговаривай о них, только когда в ответе записи есть «[Цель — повод сказать]» или пользователь "
            "спросил):\n[" +
                goal.id.substr(0, 8) +
                "] «Курево: <= 20 в день» — smoke, в день <= 20 — идёт: сегодня 19 (≤ 20); в норме 0 дн. из 2 за "
                "неделю; говорил о ней 07.03]");
}

TEST_F(GoalsTest, ADailyMinimumIsQuietUntilReached) {
  const Goal goal = added({{"type", "steps"}, {"op", ">="}, {"target", 8000}, {"title", "Шаги"}});
  record("steps", 5000);
  EXPECT_TRUE(nudges("steps").empty());
  // Exactly 8000 already meets ">=". The next 100 steps change the total but bring nothing new to
  // say.
  record("steps", 3000);
  EXPECT_EQ(nudges("steps"), std::vector<std::string>{"«Шаги»: норма дня выполнена. сегодня 8000 (≥ 8000)"});
  record("steps", 100);
  EXPECT_TRUE(nudges("steps").empty());
  // Another type's records do not speak of it.
  record("smoke", 30);
  EXPECT_TRUE(nudges("smoke").empty());
  // Titles are matched without regard to case, in Cyrillic too.
  EXPECT_EQ(findGoal(repo(), "ШАГИ")->id, goal.id);
}

TEST_F(GoalsTest, ATargetIsSmoothedAndPassesItsMilestonesOnce) {
  const Goal goal = added({{"type", "weight"}, {"target", 86}, {"due", "2025-05-04"}, {"title", "Минус четыре"}});
  // No weight has been recorded yet, so the goal has nothing to start from; the first measurement
  // after it will serve as the start.
  EXPECT_FALSE(goal.startValue);
  // A due date without a time lasts until 23:59 of that day, local time.
  EXPECT_EQ(goal.dueAt, "2025-05-04T23:59:00.000+03:00");
  EXPECT_EQ(goalProgressText(goal, goalProgress(repo(), goal, repo().now())), "с 05.03: замеров пока нет");

  // Written by hand on the second day: remarks come only when the assistant records.
  for (double kg : {90.0, 89.0, 88.5}) {
    fx.clock.advance(hours(24));
    record("weight", kg);
    if (kg != 89.0) {
      EXPECT_TRUE(nudges("weight").empty()) << kg;
    }
  }
  const GoalProgress p = goalProgress(repo(), goal, repo().now());
  // The mean of 90, 89 and 88.5 is 89.17. From 90 that is 0.83 of the 4 kg to go, or 0.2083. The
  // plan's 5% is three days out of about sixty.
  EXPECT_NEAR(p.pct, 0.2083, 1e-3);
  EXPECT_EQ(goalProgressText(goal, p),
            "90 → 86, сейчас 89,2 (среднее за 7 дн., замеров: 3): пройдено 21%, по плану 5% — в графике");

  fx.clock.advance(hours(24));
  record("weight", 88.5);  // the mean is 89: a quarter of the way
  const auto said = nudges("weight");
  ASSERT_EQ(said.size(), 1u);
  // Cut at the first full stop, to compare the milestone and leave out the progress text that
  // follows.
  EXPECT_EQ(said[0].substr(0, said[0].find('.')), "«Минус четыре»: пройдена веха: 25% пути");
  fx.clock.advance(hours(24));
  // The mean of the five values is still 89, so the progress stays at 25% and the milestone is not
  // announced again.
  record("weight", 89);
  EXPECT_TRUE(nudges("weight").empty());
  // For a target goal the mark holds the number of milestones passed, here one.
  EXPECT_EQ(findGoal(repo(), goal.id)->reportedMark, "1");

  // Reached: said once and the goal is achieved.
  fx.clock.advance(hours(24 * 8));
  // Eight days on, the earlier weights have left the seven-day window. The mean is this one value,
  // 85.5, which is below the target of 86.
  record("weight", 85.5);
  const auto done = nudges("weight");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_NE(done[0].find("цель достигнута — поздравь и спроси, ставить ли следующую"), std::string::npos);
  EXPECT_EQ(findGoal(repo(), goal.id)->status, "achieved");
}

TEST_F(GoalsTest, AnOverdueTargetFailsAndAQuietWeekIsSummed) {
  // Recorded before the goal is added, so it becomes the start value at once.
  record("weight", 90);
  const Goal goal = added({{"type", "weight"}, {"target", 80}, {"due", "2025-03-10"}});
  EXPECT_EQ(*goal.startValue, 90);
  // The goal ran until 23:59 on the 10th, so this morning is the first time it is overdue.
  setNow("2025-03-11T08:00:00+03:00");
  record("weight", 89.9);
  const auto said = nudges("weight");
  ASSERT_EQ(said.size(), 1u);
  // Behind by more than a tenth but only six days since the start: the overdue reason comes first.
  EXPECT_NE(said[0].find("срок прошёл, цель не достигнута"), std::string::npos) << said[0];
  // The call that reports the missed date also closes the goal.
  EXPECT_EQ(findGoal(repo(), goal.id)->status, "failed");
}

TEST_F(GoalsTest, AcceptingATemplateNeedsAMeasurement) {
  // The weight program proposes two goals, the second inside the first.
  createProfile(repo(), ProfileSource::fromTemplate("weight"));
  const std::vector<Goal> goals = listGoals(repo());
  ASSERT_EQ(goals.size(), 2u);
  // The parent comes before its subgoal in the list, which the indices below rely on.
  EXPECT_EQ(goals[1].parentId, goals[0].id);
  EXPECT_EQ(goals[0].status, "proposed");
  EXPECT_EQ(goals[0].createdBy, "program");
  // A template holds a change and a number of days, not a target and a date, so the line reads
  // "from the current value" until the goal is accepted.
  EXPECT_EQ(goalLine(goals[0]),
            "[" + goals[0].id.substr(0, 8) + "] «−4 кг за 8 недель (≈0,5 кг в неделю)» — weight, −4 за 56 дн. от текущего");
  EXPECT_EQ(goalLine(goals[1]), "[" + goals[1].id.substr(0, 8) + "] «−2 кг за первый месяц» (подцель " +
                                    goals[0].id.substr(0, 8) + ") — weight, −2 за 28 дн. от текущего");

  // Without a weight there is nothing to apply the −4 to, so the goal is refused and stays
  // proposed.
  const auto refused = act({{"action", "accept"}, {"id", goals[0].id.substr(0, 8)}});
  EXPECT_TRUE(refused.failed);
  EXPECT_EQ(refused.content,
            "Чтобы принять «−4 кг за 8 недель (≈0,5 кг в неделю)», нужен хотя бы один замер «Вес» — запиши его и прими снова.");
  EXPECT_EQ(findGoal(repo(), goals[0].id)->status, "proposed");

  record("weight", 95);
  const auto accepted = act({{"action", "accept"}, {"id", goals[0].id.substr(0, 8)}});
  EXPECT_EQ(accepted.content, "Цель «−4 кг за 8 недель (≈0,5 кг в неделю)»: идёт.");
  const Goal goal = *findGoal(repo(), goals[0].id);
  // Accepting turns the change into a number: 95 − 4 = 91. The start value and start time are
  // fixed at the same moment.
  EXPECT_EQ(goal.target, 91);
  EXPECT_EQ(*goal.startValue, 95);
  EXPECT_EQ(goal.startAt, "2025-03-05T09:00:00.000+03:00");
  EXPECT_EQ(goal.dueAt, "2025-04-30T23:59:00.000+03:00");  // 56 days on
}

TEST_F(GoalsTest, WhatTheActionRefuses) {
  // The one goal that exists while the refusals run. Some rows address it by its id, so it must
  // come first.
  const Goal parent = added({{"type", "weight"}, {"target", 80}, {"due", "2025-09-01"}, {"title", "Большая"}});
  struct Case {
    Json args;
    std::string by;
    std::string words;
    std::string said;
  };
  // Many rows come in pairs with the same mistake, once by "user" and once by "ai", because the
  // wording depends on who asked. In the first row the quote is not found in "сегодня 92", so the
  // assistant may not add the goal as the user's wish.
  const std::vector<Case> cases = {
      {{{"action", "add"}, {"type", "weight"}, {"target", 85}, {"due", "2025-06-01"}, {"quote", "хочу 85 к лету"}},
       "ai", "сегодня 92", "add — только по словам пользователя: quote должен быть дословным куском реплики. Своя идея — action propose."},
      // The person on the screen is told in words; the model is told the argument or code it got wrong.
      {{{"action", "add"}, {"type", "weight"}, {"target", 85}}, "user", "", "Цели «к сроку» нужен срок."},
      {{{"action", "propose"}, {"type", "weight"}, {"target", 85}}, "ai", "", "Цели «к сроку» нужен срок due (YYYY-MM-DD)."},
      {{{"type", "smoke"}, {"op", "<"}, {"target", 10}}, "user", "", "Норма на день — «не больше» или «не меньше»."},
      {{{"action", "propose"}, {"type", "smoke"}, {"op", "<"}, {"target", 10}}, "ai", "", "op для нормы на день: <= или >=."},
      {{{"type", "smoke"}, {"op", "<="}}, "user", "", "Нужно число цели."},
      {{{"type", "smoke"}, {"op", "<="}, {"target", "много"}}, "user", "", "Нужно число цели."},
      {{{"action", "propose"}, {"type", "smoke"}, {"op", "<="}}, "ai", "", "Нет числа цели (target)."},
      {{{"type", "pulse"}, {"target", 60}}, "user", "", "Такого вида записей в программе нет."},
      {{{"action", "propose"}, {"type", "pulse"}, {"target", 60}}, "ai", "",
       "Нет вида «pulse» в программе. Виды: weight, smoke, steps, mood."},
      {{{"type", "mood"}, {"target", 1}, {"due", "2025-06-01"}}, "user", "",
       "У вида «Настроение» поле «Что» не числовое — цель по нему не посчитать."},
      {{{"action", "propose"}, {"type", "mood"}, {"target", 1}, {"due", "2025-06-01"}}, "ai", "",
       "У вида «Настроение» поле «what» не числовое — цель по нему не посчитать."},
      {{{"type", "weight"}, {"target", 85}, {"due", "2025-06-01"}, {"parent", "нет такой"}}, "user", "",
       "Нет родительской цели «нет такой»."},
      {{{"action", "remove"}, {"id", parent.id}}, "user", "", "Действие «remove» не бывает: add, propose, update, accept, drop, achieved, delete."},
      // Short, empty and shared prefixes name no goal.
      {{{"action", "delete"}, {"id", "a"}}, "user", "", "Нет цели «a»."},
      {{{"action", "delete"}, {"id", ""}}, "user", "", "Нет цели «»."},
      {{{"action", "update"}, {"id", parent.id}, {"due", "к лету"}}, "user", "", "Цели «к сроку» нужен срок."},
  };
  for (const Case& c : cases) {
    const auto result = act(c.args, c.by, c.words);
    EXPECT_TRUE(result.failed) << c.args.dump();
    EXPECT_EQ(result.content, c.said) << c.args.dump();
  }
  // No refusal may leave a trace: nothing was added or deleted, and the failed update did not
  // touch the due date.
  EXPECT_EQ(listGoals(repo(), true).size(), 1u);
  EXPECT_EQ(findGoal(repo(), parent.id)->dueAt, "2025-09-01T23:59:00.000+03:00");

  // The same words by the person on the screen, or quoted by the assistant, are taken.
  const auto quoted = act({{"action", "add"}, {"type", "weight"}, {"target", 85}, {"due", "2025-06-01"},
                           {"quote", "ХОЧУ  85 к лету"}, {"parent", parent.id.substr(0, 6)}},
                          "ai", "Хочу 85 к лету, ну и вообще");
  // The quote matches although its case differs and it has two spaces, so the comparison ignores
  // both. The parent is found by the first six characters of its id.
  EXPECT_FALSE(quoted.failed) << quoted.content;
  EXPECT_EQ(quoted.goal->parentId, parent.id);
  EXPECT_EQ(quoted.content, "Цель заведена: " + goalLine(*quoted.goal) + ". с 05.03: замеров пока нет.");
  // A proposal needs no quote, because it waits for the user to accept it.
  const auto proposed = act({{"action", "propose"}, {"type", "smoke"}, {"op", "<="}, {"target", 10}}, "ai");
  EXPECT_EQ(proposed.content, "Цель предложена (ждёт «Принять» пользователя): " + goalLine(*proposed.goal) + ".");
}

TEST_F(GoalsTest, IdsByTheirPrefixOnlyWhenOneGoalHasIt) {
  // The goals are saved directly, not through the action, so that their ids can be chosen to share
  // the start "abcd".
  Goal a;
  a.id = "abcd1111-0000-4000-8000-000000000000";
  a.title = "Первая";
  a.typeCode = "weight";
  Goal b = a;
  b.id = "abcd2222-0000-4000-8000-000000000000";
  // This title equals the shared prefix, to show that an exact title still finds the goal where
  // the prefix alone is ambiguous.
  b.title = "abcd";
  saveGoal(repo(), a);
  saveGoal(repo(), b);
  struct Case {
    std::string asked;
    std::string found;
  };
  // "abcd1" fits one id. "abc" fits both and is no title, so it finds nothing. "a" and the empty
  // string also find nothing.
  for (const Case& c : std::vector<Case>{{"abcd1", a.id}, {"ABCD2222", b.id}, {"abcd", b.id}, {"abc", ""},
                                         {"первая", a.id}, {"", ""}, {"a", ""}}) {
    const auto found = findGoal(repo(), c.asked);
    EXPECT_EQ(found ? found->id : "", c.found) << c.asked;
  }
}

TEST_F(GoalsTest, UpdateKeepsWhatItWasNotGiven) {
  const Goal goal = added({{"type", "weight"}, {"target", 85}, {"due", "2025-06-01"}});
  // "не знаю" is not a number, so the target stays 85 while the note from the same call is stored.
  // An update does not fail over it, as an add would.
  EXPECT_EQ(act({{"action", "update"}, {"id", goal.id}, {"target", "не знаю"}, {"note", "летом"}}).content,
            "Цель «Вес: 85»: идёт.");
  Goal stored = *findGoal(repo(), goal.id);
  EXPECT_EQ(stored.target, 85);
  EXPECT_EQ(stored.note, "летом");
  EXPECT_EQ(stored.dueAt, "2025-06-01T23:59:00.000+03:00");
  // A number may come as text with a decimal comma.
  act({{"action", "update"}, {"id", goal.id}, {"target", "84,5"}, {"due", "2025-07-01"}});
  stored = *findGoal(repo(), goal.id);
  EXPECT_EQ(stored.target, 84.5);
  EXPECT_EQ(stored.dueAt, "2025-07-01T23:59:00.000+03:00");
  // The title was composed when the goal was added and does not follow the target, which is 84.5
  // by now.
  EXPECT_EQ(act({{"action", "drop"}, {"id", goal.id}, {"note", "передумал"}}).content, "Цель «Вес: 85»: снята.");
  // A dropped goal leaves the default list but is still stored: the delete below finds it by its
  // title, and the list with `true` is empty only after that.
  EXPECT_TRUE(listGoals(repo()).empty());
  EXPECT_EQ(act({{"action", "delete"}, {"id", "вес: 85"}}).content, "Цель «Вес: 85» удалена.");
  EXPECT_TRUE(listGoals(repo(), true).empty());
}

TEST_F(GoalsTest, TestGoalsStayInTestMode) {
  repo().setTestMode(true);
  // The goal takes the mode it was created in, and the same list is then read from both sides of
  // the switch.
  added({{"type", "smoke"}, {"op", "<="}, {"target", 5}});
  EXPECT_EQ(listGoals(repo()).size(), 1u);
  repo().setTestMode(false);
  EXPECT_TRUE(listGoals(repo()).empty());
  EXPECT_EQ(goalsContext(repo(), repo().now()), "");
}

TEST_F(GoalsTest, TemplatesOutAndBackIn) {
  // Gives the weight goals a start of 92, without which they would have no change to export.
  record("weight", 92);
  const Goal big = added({{"type", "weight"}, {"target", 84}, {"due", "2025-05-04"}, {"title", "Большая"}});
  added({{"type", "weight"}, {"target", 90}, {"due", "2025-04-04"}, {"title", "Малая"}, {"parent", big.id}});
  added({{"type", "smoke"}, {"op", "<="}, {"target", 10}, {"title", "Меньше"}});
  // A goal the user has given up is not carried into the templates.
  act({{"action", "drop"}, {"id", "Меньше"}});
  added({{"type", "steps"}, {"field", "km"}, {"op", ">="}, {"target", 5}, {"title", "Пять км"}});
  // A target goal with no start has no change to carry.
  added({{"type", "smoke"}, {"kind", "target"}, {"target", 0}, {"due", "2025-06-01"}, {"title", "Бросить"}});

  // Written out to text and parsed again, as an exported file would be.
  const Json exported = Json::parse(exportProfile(repo(), {.goals = true}).dump());
  const Json templates = exported["goal_templates"];
  ASSERT_EQ(templates.size(), 3u) << templates.dump();
  // The change is 84 − 92 = −8, and 5 March to 4 May is 60 days. The short id serves as the key by
  // which a subgoal names its parent.
  EXPECT_EQ(templates[0], Json::parse(R"({"key": ")" + big.id.substr(0, 8) +
                                      R"(", "title": "Большая", "kind": "target", "type": "weight", "delta": -8,
                                         "days": 60})"));
  EXPECT_EQ(templates[1], Json::parse(R"({"key": ")" + templates[1]["key"].get<std::string>() +
                                      R"(", "title": "Пять км", "kind": "daily", "type": "steps", "field": "km",
                                         "op": ">=", "target": 5.0})"));
  EXPECT_EQ(templates[2]["parent"], big.id.substr(0, 8));
  EXPECT_EQ(templates[2]["days"], 30);

  // An imported file is read with care: long titles cut by characters, no NaN from words.
  Json hostile = exported;
  // The title is cut to 120 characters, and a change or number of days given in words is left
  // empty.
  hostile["goal_templates"].push_back({{"key", "x"}, {"title", std::string(130, 'a') + std::string("ёжик")},
                                       {"type", "weight"}, {"delta", "много"}, {"days", "долго"}});
  // The program has no type "pulse", so this entry is skipped and the rest are still imported.
  hostile["goal_templates"].push_back({{"key", "y"}, {"title", "нет вида"}, {"type", "pulse"}});
  // Here "ё" is the 120th character and takes two bytes, so a cut after 120 bytes would split it.
  // The unsupported sign becomes "<=" and the wordy target 0.
  hostile["goal_templates"].push_back({{"key", "z"}, {"title", std::string(119, 'b') + "ёжик"}, {"type", "smoke"},
                                       {"kind", "daily"}, {"op", "<"}, {"target", "десять"}});
  createProfile(repo(), ProfileSource::fromImport(hostile));
  const std::vector<Goal> seeded = listGoals(repo());
  // Three exported templates and two of the three added ones.
  ASSERT_EQ(seeded.size(), 5u);
  const auto titled = [&](const std::string& start) {
    for (const Goal& goal : seeded) {
      if (goal.title.starts_with(start)) return goal;
    }
    ADD_FAILURE() << start;
    return Goal{};
  };
  EXPECT_EQ(titled("Большая").delta, -8);
  EXPECT_EQ(titled("Большая").days, 60);
  // The new goals have new ids, so the parent's key from the file must have been translated to the
  // id its goal received.
  EXPECT_EQ(titled("Малая").parentId, titled("Большая").id);
  EXPECT_EQ(titled("bbb").title, std::string(119, 'b') + "ё");
  EXPECT_EQ(titled("bbb").op, "<=");
  EXPECT_EQ(titled("bbb").target, 0);
  EXPECT_EQ(titled("aaa").title, std::string(120, 'a'));
  EXPECT_FALSE(titled("aaa").delta);
  EXPECT_FALSE(titled("aaa").days);
  // Whatever state the goals had when exported, they arrive as proposals for the user to accept.
  for (const Goal& goal : seeded) {
    EXPECT_EQ(goal.status, "proposed");
    EXPECT_EQ(goal.createdBy, "program");
  }
}

// The block the assistant reads, for a program with a goal of each kind and state.
TEST_F(GoalsTest, TheContextBlockReadsAsExpected) {
  // Goals get random ids, and the block prints their first eight characters. Fixed ids make the
  // text comparable with the stored one.
  const auto goal = [&](const char* id, const Json& args) {
    Goal made = added(args);
    fx.db().execute("UPDATE goals SET id = ? WHERE id = ?", {id, made.id});
    if (!made.parentId.empty()) fx.db().execute("UPDATE goals SET parent_id = ? WHERE parent_id = ?", {id, made.id});
    return std::string(id);
  };
  // Recorded the day before the goals are added, so that both weight goals start from 92.
  record("weight", 92);
  setNow("2025-03-06T09:00:00+03:00");
  // Created first because the next goal names it as its parent.
  const std::string big = goal("11111111-aaaa-4000-8000-000000000000",
                               {{"type", "weight"}, {"target", 84}, {"due", "2025-05-04"}, {"title", "−8 кг к маю"}});
  goal("22222222-aaaa-4000-8000-000000000000",
       {{"type", "weight"}, {"target", 90}, {"due", "2025-04-04"}, {"title", "−2 за месяц"}, {"parent", big}});
  goal("33333333-aaaa-4000-8000-000000000000", {{"type", "smoke"}, {"item", "Парламент"}, {"op", "<="}, {"target", 10}});
  goal("44444444-aaaa-4000-8000-000000000000", {{"type", "steps"}, {"field", "km"}, {"op", ">="}, {"target", 5}});
  // Seeded from a template, this goal stays proposed, while the four above are under way.
  seedGoalTemplates(repo(), Json::parse(R"([{"title": "Вес −4", "type": "weight", "delta": -4, "days": 56}])"),
                    repo().now());
  for (double kg : {91.5, 91.0, 90.5}) {
    fx.clock.advance(hours(24));
    record("weight", kg);
  }
  record("steps", 3.5, "km");
  (void)nudges("weight");

  // The expected block is stored in a file, so a change in its wording has to be made there too.
  std::ifstream file(std::string(VELUN_TESTS_DIR) + "/core/journal/golden/goals_context.txt");
  std::stringstream expected;
  expected << file.rdbuf();
  std::string text = goalsContext(repo(), repo().now());
  // The proposed goal's id is new every run.
  const Goal proposed = listGoals(repo())[3];
  // Confirms that index 3 is the seeded goal before its id is looked for in the text.
  ASSERT_EQ(proposed.status, "proposed");
  const size_t at_id = text.find(proposed.id.substr(0, 8));
  ASSERT_NE(at_id, std::string::npos);
  // The placeholder in the stored text has the same eight characters' length as the short id.
  text.replace(at_id, 8, "PROPOSED");
  EXPECT_EQ(text + "\n", expected.str());
  // Leaves the block just produced on disk, to be compared with the stored text or to replace it.
  if (text + "\n" != expected.str()) std::ofstream("/tmp/goals_context.txt") << text << "\n";
}

}  // namespace
}  // namespace velun
