// The journal, quick-button and versions operations through the operation table, on a running application.
#include <gtest/gtest.h>

#include "core/app/app_core.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/common/errors.hpp"
#include "core/common/time.hpp"
#include "core/journal/evidence.hpp"
#include "core/journal/predictions.hpp"
#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

using testing::NoDesktop;

// Runs the application on a clock fixed at 09:00 Moscow time, so "today", "yesterday" and "not
// yet" have known answers. The application is a direct member placed after the clock and the
// directory it uses, so it is destroyed before them. Tests change the diary through call(),
// compare the screen through dayRows(), and use the repository directly for predictions and
// evidence links.
class JournalOps : public ::testing::Test {
 protected:
  void SetUp() override { app.start(); }

  Json call(std::string_view name, const Json& args = Json::object()) { return testing::callRpc(app, platform, name, args); }

  // For calls that must fail: gives back the refusal text, so a test can compare the exact words
  // the person would read.
  std::string refusal(std::string_view name, const Json& args) { return testing::rpcRefusal(app, platform, name, args); }

  // The day on screen, newest first: "HH:MM line" per row.
  std::vector<std::string> dayRows() {
    std::vector<std::string> rows;
    // Called without arguments, the view falls back to the current day with the newest rows on
    // top, which is why tests may take front() as the latest record.
    const Json view = call("journalView");
    for (const Json& row : view["rows"]) rows.push_back(row["time"].get<std::string>() + " " + row["line"].get<std::string>());
    return rows;
  }

  testing::ScopedTimeZone zone{testing::kMoscow};
  FixedClock clock{*parseIsoTime("2025-03-05T09:00:00+03:00")};
  testing::TempDir dir;
  AppCore app{{.dataDir = dir.path(), .clock = &clock}};
  NoDesktop platform;
};

// Builds the whole argument object, not just the record, so a caller can add "confirmed" beside
// "record" or take the record out for a correction. Values are text with a decimal comma, as typed
// into the form.
Json glucose(const char* at, const char* value, const char* context = "") {
  return {{"record", {{"type", "glucose"}, {"at", at}, {"fields", {{"value", value}, {"context", context}}}}}};
}

// The form names each input by its label, as the person sees it; the model's wording stays with the tools.
TEST_F(JournalOps, HandEntryRefusalsNameEveryProblemAndWriteNothing) {
  // Problems in one record are gathered and joined with "; ", each led by its input's label, so a
  // bad number and a bad time come back together. An unknown type is reported alone, since there
  // are no labelled inputs to name.
  struct Case {
    Json record;
    std::string message;
  } cases[] = {
      {{{"type", "pulse"}}, "нет типа «pulse»"},
      {{{"type", "glucose"}, {"at", "25:00"}, {"fields", {{"value", "много"}}}},
       "Глюкоза: не понял число «много»; Время: не понял время «25:00»"},
      {{{"type", "glucose"}, {"at", "2025-03-05T10:00"}, {"fields", {{"value", "6"}}}},
       "Время: время 10:00 ещё не наступило (сейчас 09:00) — событие из будущего не записывается"},
      {{{"type", "glucose"}, {"fields", {{"context", "натощак"}}}}, "Глюкоза: нужно заполнить"},
      {{{"type", "food"}, {"amount", "пару"}}, "Из справочника: нужно имя; Количество: не понял число «пару»"},
      {{{"type", "sleep"}, {"from", "2025-02-20 23:00"}, {"fields", {{"what", "лёг"}}}},
       "Начало отрезка: не понял начало отрезка «2025-02-20 23:00» (или оно позже конца, или отрезок длиннее "
       "недели)"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal("addJournalRecord", {{"record", c.record}}), c.message) << c.record.dump();
  // One check after all the cases is enough: a record written by any of them for today would show
  // up here.
  EXPECT_TRUE(dayRows().empty());
}

TEST_F(JournalOps, StepsMoveTheAnchorAndTheReportFollowsTheDayOnScreen) {
  const std::string back = call("journalStep", {{"period", "day"}, {"anchor", "2025-03-05"}, {"direction", -1}})["anchor"];
  EXPECT_EQ(back, "2025-03-04");
  // A week on from 4 March would be 11 March, which is past the fixed today, so the anchor is cut
  // back to 5 March.
  EXPECT_EQ(call("journalStep", {{"period", "week"}, {"anchor", "2025-03-04"}, {"direction", 1}})["anchor"], "2025-03-05")
      << "never past today";
  const Json day = call("journalView", {{"period", "day"}, {"anchor", back}, {"newestFirst", false}});
  EXPECT_EQ(day["label"], "вт, 04.03");
  EXPECT_EQ(day["reportDay"], "2025-03-04");
  EXPECT_EQ(day["sort"]["label"], "↑ сначала старые");
  // The anchor is still 4 March, yet the week view offers the report for 5 March, while the day
  // view above offered the anchor's own day.
  EXPECT_EQ(call("journalView", {{"period", "week"}, {"anchor", back}})["reportDay"], "2025-03-05");
  // The direction is a sign and not a number of steps, so 2 is refused instead of moving two
  // periods.
  EXPECT_EQ(refusal("journalStep", {{"anchor", back}, {"direction", 2}}), "параметр direction — 1 или -1");
}

TEST_F(JournalOps, ARecordIsCorrectedThenDeletedWithItsEarlierVersion) {
  // Read before the add so that the exact increase can be checked: one record raises the revision
  // by one.
  const Json rev = app.state().get("dataRev");
  const std::string id = call("addJournalRecord", glucose("8:30", "6,2", "натощак"))["id"];
  EXPECT_EQ(app.state().get("dataRev"), rev.get<int>() + 1);
  EXPECT_EQ(dayRows(), (std::vector<std::string>{"08:30 сахар 6,2 · натощак"}));

  // The form returns the record in the shape that correctJournalRecord accepts, with the full date
  // and the value as text. Sending it back untouched therefore counts as no correction and is
  // refused.
  const Json form = call("journalForm", {{"id", id}})["record"];
  EXPECT_EQ(form["at"], "2025-03-05 08:30");
  EXPECT_EQ(form["fields"]["value"], "6,2");
  EXPECT_EQ(refusal("correctJournalRecord", {{"id", id}, {"record", form}}), "Ничего не исправлено.");
  Json edited = form;
  edited["fields"]["value"] = "5,8";
  // A correction writes a new version under a new id and takes the old one off the screen. Later
  // calls must use the returned id; the old id is answered as missing, quoted by its first 8
  // characters.
  const std::string corrected = call("correctJournalRecord", {{"id", id}, {"record", edited}})["id"];
  EXPECT_EQ(dayRows(), (std::vector<std::string>{"08:30 сахар 5,8 · натощак"}));
  EXPECT_EQ(refusal("correctJournalRecord", {{"id", id}, {"record", edited}}), "записи [" + id.substr(0, 8) + "] нет")
      << "an older version is no longer on screen";

  // Deleting by the current id also removes the version it replaced: 6,2 and 5,8 make two.
  EXPECT_EQ(call("deleteJournalRecord", {{"id", corrected}})["deleted"], 2);
  EXPECT_TRUE(dayRows().empty());
}

TEST_F(JournalOps, AHandEntrySaysWhereItLanded) {
  // A time without a date that is still ahead is taken as yesterday's: at 09:00, 23:59 lands on 4
  // March, while 8:00 has passed and stays today. With an explicit date there is no such shift,
  // and a future moment is refused, as in the hand-entry cases above.
  const Json late = call("addJournalRecord", glucose("23:59", "6,2"));
  EXPECT_EQ(late["landed"]["text"], "Записано на вчера, 23:59");
  EXPECT_EQ(late["landed"]["day"], "2025-03-04");
  EXPECT_EQ(call("addJournalRecord", glucose("8:00", "5,9"))["landed"]["text"], "Записано на сегодня, 08:00");
  EXPECT_EQ(call("addJournalRecord", glucose("2025-03-01T07:30", "6"))["landed"]["text"], "Записано на 01.03, 07:30");
}

// Zero and below are refused outright instead (impossible_values_test).
TEST_F(JournalOps, AnImplausibleReadingIsAskedAboutBeforeItIsWritten) {
  struct Case {
    const char* value;
    const char* question;  // "" when written at once
  } cases[] = {{"62", "Точно 62 ммоль/л?"}, {"0,5", "Точно 0,5 ммоль/л?"}, {"6,2", ""}};
  for (const Case& c : cases) {
    const Json answer = call("addJournalRecord", glucose("8:00", c.value));
    // Looks at the first character of the text, so the empty question marks the value that should
    // be written without asking.
    if (*c.question) {
      // Comparing the whole answer also shows that no id came with the question, so nothing was
      // stored yet.
      EXPECT_EQ(answer, Json({{"confirm", c.question}})) << c.value;
    } else {
      EXPECT_TRUE(answer.contains("id")) << c.value;
    }
  }
  EXPECT_EQ(dayRows(), (std::vector<std::string>{"08:00 сахар 6,2"})) << "only the plausible one is written";

  // Confirmed, the value is written as typed.
  Json confirmed = glucose("8:30", "62");
  // The flag sits beside the record and not inside it. With it the same 62 that was questioned
  // above is stored.
  confirmed["confirmed"] = true;
  const std::string id = call("addJournalRecord", confirmed)["id"];
  EXPECT_EQ(dayRows().front(), "08:30 сахар 62");

  // A correction asks about a changed value only.
  Json record = glucose("8:30", "600")["record"];
  // Going from 62 to 600 changes the value, so the plausibility question comes up again even
  // though this record was confirmed once.
  EXPECT_EQ(call("correctJournalRecord", {{"id", id}, {"record", record}}), Json({{"confirm", "Точно 600 ммоль/л?"}}));
  // Back to the stored 62, which is implausible but unchanged, so no question is asked and no flag
  // is needed. The note gives the correction something to change; without it the call would be
  // refused as correcting nothing.
  record["fields"]["value"] = "62";
  record["note"] = "перепроверить";
  EXPECT_TRUE(call("correctJournalRecord", {{"id", id}, {"record", record}}).contains("id"));
}

TEST_F(JournalOps, AButtonMadeFromARecordWritesItAgainAndUndoTakesThePressBack) {
  // The button will be made from this record, so its 08:00 time is kept different from the clock's
  // 09:00 to show which of the two a press uses.
  const std::string id = call("addJournalRecord", {{"record",
                                                    {{"type", "med"},
                                                     {"at", "8:00"},
                                                     {"item", "Метформин 1000"},
                                                     {"fields", {{"taken", "да"}}}}}})["id"];
  // The offer only describes the button. Nothing is created until makeQuickButton, after which the
  // same offer reports that it exists.
  const Json offer = call("quickButtonOffer", {{"id", id}});
  EXPECT_EQ(offer["exists"], false);
  EXPECT_EQ(offer["text"],
            "Сделать быстрой кнопкой «Метформин 1000» — Метформин 1000? Касание будет записывать это на текущее время, без ИИ.");
  EXPECT_EQ(call("makeQuickButton", {{"id", id}})["text"],
            "Кнопка «Метформин 1000» — над полем ввода в чате. Порядок и значок — Профиль → Быстрые кнопки.");
  EXPECT_EQ(call("quickButtonOffer", {{"id", id}})["text"], "Такая кнопка уже есть — Профиль → Быстрые кнопки.");

  const Json settings = call("quickSettings");
  ASSERT_EQ(settings["buttons"].size(), 1u);
  // No icon was passed when the button was made; the application picked this one itself.
  EXPECT_EQ(settings["buttons"][0]["icon"], "💊");
  EXPECT_EQ(settings["buttons"][0]["line"], "Метформин 1000");
  const std::string button = settings["buttons"][0]["id"];

  // The press repeats the record's content at the current time: a second row appears at 09:00 and
  // the source row at 08:00 stays as it was.
  const Json pressed = call("pressQuickButton", {{"id", button}, {"press", "c0ffee00-0000-4000-8000-000000000001"}});
  EXPECT_EQ(pressed["text"], "✓ Записано: Метформин 1000 · 09:00");
  EXPECT_EQ(dayRows(), (std::vector<std::string>{"09:00 Метформин 1000", "08:00 Метформин 1000"}));
  // Undo takes the messageId that the press returned. It removes what that press wrote and leaves
  // the record the button was made from.
  EXPECT_EQ(refusal("undoQuickButton", {{"messageId", id}}), "нечего отменять") << "a record id is no press";
  (void)call("undoQuickButton", {{"messageId", pressed["messageId"]}});
  EXPECT_EQ(dayRows(), (std::vector<std::string>{"08:00 Метформин 1000"}));

  // Renaming with a blank label keeps the button; removing it empties the list.
  EXPECT_EQ(call("saveQuickButtons", {{"buttons", {{{"id", button}, {"label", " "}, {"icon", "⭐"}}}}})[0]["label"],
            "Метформин 1000");
  // The button's id is passed in "removed" as well as being left out of the list, and the answer
  // is then empty.
  EXPECT_TRUE(call("saveQuickButtons", {{"buttons", Json::array()}, {"removed", {button}}}).empty());
}

TEST_F(JournalOps, TheVersionsScreenCountsEvidenceAndAScoredPrediction) {
  const std::string hypothesis = call("addHypothesis", {{"title", "кофе поднимает сахар после еды"}})["id"];
  Repository repo = app.repo();
  // A prediction refers to its type by row id, and that id is looked up by code within the current
  // profile.
  const std::string glucose_type = repo.db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = 'glucose'", {repo.profileId()});
  (void)addPrediction(repo, {{"type_id", glucose_type}, {"hypothesis_id", hypothesis}, {"low", 6}, {"high", 8},
                             {"criteria", "выше 8 — версия крепнет"}});
  // Moved an hour ahead before the reading is added, so the reading comes later than the
  // prediction it is to settle.
  clock.set(*parseIsoTime("2025-03-05T10:00:00+03:00"));
  // The value 7,1 lies between the predicted 6 and 8, so adding this record scores the prediction
  // as a hit with no further call.
  const std::string reading = call("addJournalRecord", glucose("", "7,1", "после еды"))["id"];
  (void)linkEvidence(repo, hypothesis, reading, "for");

  const Json view = call("versionsView");
  // Hits against scored predictions: the single prediction came true, hence 1 of 1. The card's own
  // score below repeats it for this hypothesis.
  EXPECT_EQ(view["figures"][0]["value"], "1 / 1");
  EXPECT_EQ(view["figures"][1]["value"], "0");
  // Sections are found by position. The hypothesis is in section 0 while it is being checked and
  // is looked for in section 3 once rejected, so the order of sections is part of what is tested.
  const Json card = view["sections"][0]["cards"][0];
  EXPECT_EQ(view["sections"][0]["title"], "Проверяется · 1");
  EXPECT_EQ(card["links"], "за 1 · против 0");
  EXPECT_EQ(card["score"], "1/1");
  EXPECT_EQ(card["author"], "ты");
  EXPECT_EQ(view["recent"][0]["word"], "попадание");

  // Read before the hypothesis is closed and kept, because the evidence link's own id, needed for
  // unlinking at the end, comes from here.
  const Json detail = call("hypothesisDetail", {{"id", hypothesis}});
  EXPECT_EQ(detail["evidence"][0]["role"], "за");
  EXPECT_EQ(detail["evidence"][0]["line"], "сахар 7,1 · после еды");
  EXPECT_EQ(detail["predictions"][0]["outcome"], "→ 7,1 попадание");

  // A reason made of blanks counts as missing, so the status stays unchanged until the next call
  // gives real words.
  EXPECT_EQ(refusal("saveHypothesis", {{"id", hypothesis}, {"status", "rejected"}, {"closed_reason", " "}}),
            "Напиши, почему версия снята.");
  (void)call("saveHypothesis", {{"id", hypothesis}, {"status", "rejected"}, {"closed_reason", "не повторилось"}});
  EXPECT_EQ(call("versionsView")["sections"][3]["cards"][0]["closed"], "снята: не повторилось");
  (void)call("unlinkEvidence", {{"id", detail["evidence"][0]["id"]}});
  // The link can be removed even though the hypothesis is already closed.
  EXPECT_TRUE(call("hypothesisDetail", {{"id", hypothesis}})["evidence"].empty());
}

TEST_F(JournalOps, TheBuiltInApplicationRuleStaysAndStoredRulesCanGo) {
  // A fresh application already lists one rule, its own, so the counts below start from one and
  // not from zero.
  const Json builtin = call("appRules");
  ASSERT_EQ(builtin.size(), 1u);
  EXPECT_EQ(builtin[0]["builtin"], true);
  // The built-in rule is listed with an id, but deleting by that id is answered as if there were
  // no such rule.
  EXPECT_EQ(refusal("deleteAppRule", {{"id", builtin[0]["id"]}}), "правила нет");
  EXPECT_EQ(refusal("addAppRule", {{"text", "  "}}), "Правило пустое.");
  // The surrounding blanks are there to be trimmed: the list shows the text without them, and a
  // rule of nothing but blanks is refused as empty.
  const std::string id = call("addAppRule", {{"text", " перед выводом перечитывать журнал "}})["id"];
  // The stored rule follows the built-in one, which keeps index 0.
  EXPECT_EQ(call("appRules")[1]["text"], "перед выводом перечитывать журнал");
  (void)call("deleteAppRule", {{"id", id}});
  EXPECT_EQ(call("appRules").size(), 1u);

  (void)call("addPersonalRule", {{"text", "не напоминай про таблетки"}});
  // Personal rules are a separate list with no built-in entry, so the first rule added is at index
  // 0.
  EXPECT_EQ(call("personalRules")[0]["text"], "не напоминай про таблетки");
}

}  // namespace
}  // namespace velun
