/*
 * Follows a report from its stored JSON definition to an editable form, back to a definition, and
 * on to a saved revision and a rendered page. Definitions are stored as prompts under codes such
 * as "report:day", so the editor, the choice list and the page view all read the same text. The
 * repository tests seed the built-in reports first, and the later steps of the editor test depend
 * on the revisions left by the earlier ones. Refused actions are told apart by the exact text of
 * the UserError they raise.
 */
#include "core/assistant/report_editor.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/assistant/report_definitions.hpp"
#include "core/assistant/report_form.hpp"
#include "core/assistant/report_view.hpp"
#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/storage/prompts.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// Gives the text of the UserError, or an empty string when the action went through, so comparing
// with a message also proves that the action was refused. Other exception types pass through and
// fail the test.
std::string refusal(const std::function<void()>& action) {
  try {
    action();
  } catch (const UserError& error) {
    return error.what();
  }
  return "";
}

TEST(ReportForm, KeysTheFormDoesNotShowSurviveTheRoundTrip) {
  const OrderedJson definition = parseOrderedJson(R"({
    "name": "", "title": "t", "extra_top": 1,
    "params": [{"name": " days ", "kind": "number", "label": "Дни", "default": "7,5", "hint": "keep"},
               {"name": "", "kind": "text"},
               {"name": "p", "kind": "item", "label": "Продукт"}],
    "settings": {"minCarbs": 3, "spreadMax": 2, "curve": "glucose2",
                 "windows": {"startBefore": 45, "points": [{"label": "+90", "min": 90, "tol": 20}]},
                 "factors": {"smoke": "курево", "coffee": "кофе"}, "background": ["smoke", "walk"]},
    "blocks": [{"kind": "query", "title": "", "sql": "SELECT 1", "columns": ["a"], "limit": 5, "md": "drop me"},
               {"kind": "predictions", "type": "glucose", "sql": "drop me", "chart": {"mark": "line"}},
               {"kind": "text", "title": "drop me", "md": "## x"}],
    "prompt": ""})");
  const OrderedJson form = reportFormOf(definition);
  EXPECT_EQ(form["windows"]["mealGap"], 20) << "the defaults fill what is not given";
  // The map of factors becomes a list of rows in the order of the definition, so coffee is second
  // although it sorts before smoke. Its flag is false because the background list names only smoke
  // and walk.
  EXPECT_EQ(form["factors"][1], OrderedJson::parse(R"({"code": "coffee", "name": "кофе", "background": false})"));
  const OrderedJson back = definitionOfForm(form);
  EXPECT_FALSE(back.contains("name")) << "empty name dropped";
  EXPECT_FALSE(back.contains("prompt"));
  EXPECT_EQ(back["extra_top"], 1);
  // The name " days " is trimmed, the default "7,5" with a decimal comma becomes the number 7.5,
  // the parameter without a name is dropped, and the item parameter, which had no type, gets
  // "food".
  EXPECT_EQ(back["params"], OrderedJson::parse(R"([{"name": "days", "kind": "number", "label": "Дни", "default": 7.5, "hint": "keep"},
                                                   {"name": "p", "kind": "item", "label": "Продукт", "type": "food"}])"));
  EXPECT_EQ(back["settings"]["minCarbs"], 3);
  EXPECT_EQ(back["settings"]["curve"], "glucose2");
  // "walk" is not among the factors, so no factor row can carry it; it has to survive the trip all
  // the same.
  EXPECT_EQ(back["settings"]["background"], OrderedJson::parse(R"(["smoke", "walk"])"));
  EXPECT_EQ(back["settings"]["windows"]["startBefore"], 45);
  EXPECT_EQ(back["settings"]["windows"]["points"], OrderedJson::parse(R"([{"label": "+90", "min": 90, "tol": 20}])"));
  // A block keeps only the keys that suit its kind: the query loses its empty title and md,
  // predictions lose sql and chart, text loses its title.
  EXPECT_EQ(back["blocks"], OrderedJson::parse(R"([{"kind": "query", "sql": "SELECT 1", "columns": ["a"], "limit": 5},
                                                   {"kind": "predictions", "type": "glucose"},
                                                   {"kind": "text", "md": "## x"}])"));
  OrderedJson no_chart = form;
  // In the form the chart kind and its axes sit flat on the block; the definition nests them under
  // "chart". The y that was not set comes out as an empty string.
  no_chart["blocks"][0]["chart"] = "bar";
  no_chart["blocks"][0]["x"] = "a";
  EXPECT_EQ(definitionOfForm(no_chart)["blocks"][0]["chart"], OrderedJson::parse(R"({"mark": "bar", "x": "a", "y": ""})"));
}

TEST(ReportEditor, SavingRevisionsReturningAndDeleting) {
  RepoFixture f;
  Repository& repo = *f.repo;
  ASSERT_TRUE(seedReports(repo));
  const Json view = reportEditorView(repo, "report:day");
  EXPECT_EQ(view["check"]["changed"], false) << "the form's own defaults are no change";
  EXPECT_EQ(view["history"], "История правок · 1");
  EXPECT_EQ(view["deleteQuestion"], "Удалить отчёт «День: сахар и еда»? Ревизии останутся в базе.");
  // The view is Json and the save functions take OrderedJson, so the form crosses over as text.
  OrderedJson form = parseOrderedJson(view["form"].dump());
  // An unchanged form is refused, so pressing save twice adds no empty revision to the history.
  EXPECT_EQ(refusal([&] { (void)saveReportForm(repo, "report:day", form, ""); }), "Изменений нет — сохранять нечего.");

  form["title"] = "";
  // The check returns its errors as data for the page, while saving the same form raises the same
  // text.
  EXPECT_EQ(checkReportForm(repo, "report:day", form)["errors"], Json::array({"нет title"}));
  EXPECT_EQ(refusal([&] { (void)saveReportForm(repo, "report:day", form, ""); }), "нет title");
  form["title"] = "Мой день · {date}";
  EXPECT_EQ(checkReportForm(repo, "report:day", form)["changed"], true);
  // The reason is blank here, and the default "правка отчёта" is stored in its place.
  EXPECT_EQ(saveReportForm(repo, "report:day", form, " "), "Сохранено новой ревизией");
  Json revisions = reportEditorView(repo, "report:day")["revisions"];
  ASSERT_EQ(revisions.size(), 2u);
  // Revisions come newest first: index 0 is the edit just saved, index 1 the seeded text.
  EXPECT_EQ(revisions[0]["author"], "ты");
  EXPECT_EQ(revisions[0]["reason"], "правка отчёта");
  EXPECT_EQ(revisions[1]["author"], "ИИ");
  // Seeding again reports that nothing was written, even though the stored text now differs from
  // the built-in one.
  EXPECT_FALSE(seedReports(repo));
  EXPECT_NE(getPrompt(repo, "report:day").find("Мой день"), std::string::npos) << "the person's revision stays";

  // Returning appends a copy of the old text as revision three; nothing is rewound or removed. The
  // reason names the date of the revision returned to.
  EXPECT_EQ(returnReportRevision(repo, "report:day", revisions[1]["id"].get<std::string>()),
            "Возвращено — это новая ревизия, история цела");
  revisions = reportEditorView(repo, "report:day")["revisions"];
  ASSERT_EQ(revisions.size(), 3u);
  EXPECT_TRUE(revisions[0]["reason"].get<std::string>().starts_with("возврат к ревизии 05.03.2025 "));
  // The text must match the built-in one exactly, not just parse to the same JSON.
  EXPECT_EQ(getPrompt(repo, "report:day"), builtInReportText(builtInReports()[0].second));

  // The code is given without the "report:" prefix, which is added on saving: "morning" is later
  // found as "report:morning".
  EXPECT_EQ(refusal([&] { (void)saveReportFormAs(repo, "day", form); }), "Отчёт «day» уже есть — выбери другой код.");
  EXPECT_EQ(refusal([&] { (void)saveReportFormAs(repo, "Утро", form); }),
            "Код — латиницей: с буквы, дальше буквы, цифры, «_» или «-».");
  EXPECT_EQ(saveReportFormAs(repo, "morning", form), "Новый отчёт «morning» сохранён в программе");
  EXPECT_EQ(reportChoices(repo, "morning")["chosen"], "report:morning");

  // setPrompt stores the text without the form's checks, which is how a definition that does not
  // parse gets into the history.
  setPrompt(repo, "report:morning", "{не json", "user", "тест");
  const Json broken = reportEditorView(repo, "report:morning");
  // The view still comes back for a broken definition, with a null form and the revisions listed,
  // so the page can show the error and the history.
  EXPECT_TRUE(broken["form"].is_null());
  EXPECT_EQ(broken["status"], "Определение с ошибками: не JSON: текст не разбирается — проверь скобки, кавычки и запятые. Поправь JSON.");
  EXPECT_EQ(broken["revisions"][0]["broken"], true);
  EXPECT_EQ(refusal([&] { (void)returnReportRevision(repo, "report:morning", broken["revisions"][0]["id"].get<std::string>()); }),
            "Эта ревизия с ошибками — вернуть нельзя");
  // A broken report stays in the list under a general label, since no title can be read from it.
  const Json choices = reportChoices(repo, "")["reports"];
  EXPECT_TRUE(std::any_of(choices.begin(), choices.end(), [](const Json& r) { return r["label"] == "Отчёт без названия — ошибка"; }));
  EXPECT_TRUE(reportFormOfText("{не json")["form"].is_null());
  EXPECT_FALSE(reportFormOfText(getPrompt(repo, "report:day"))["form"].is_null());

  // The three seeded reports and "morning" are all there is, which is why the list is empty
  // afterwards.
  for (const char* code : {"report:day", "report:product", "report:predictions", "report:morning"}) deleteReport(repo, code);
  EXPECT_FALSE(seedReports(repo)) << "deleted reports do not come back";
  EXPECT_TRUE(listReports(repo).empty());
}

TEST(ReportView, ControlsAndStatus) {
  RepoFixture f;  // Wednesday 2025-03-05
  Repository& repo = *f.repo;
  ASSERT_TRUE(seedReports(repo));
  const Json definition = parseJson(getPrompt(repo, "report:product"));
  const Json controls = reportControls(repo, parseJson(getPrompt(repo, "report:day")), {{"date", "2025-03-05"}}, f.clock.now());
  EXPECT_EQ(controls[0]["text"], "ср, 5 марта");
  // The fixture's today is the 5th, so the 4th is offered as previous and there is no next; from
  // the 1st, next is the 2nd.
  EXPECT_EQ(controls[0]["prev"], "2025-03-04");
  EXPECT_TRUE(controls[0]["next"].is_null()) << "never past today";
  EXPECT_EQ(reportControls(repo, parseJson(getPrompt(repo, "report:day")), {{"date", "2025-03-01"}}, f.clock.now())[0]["next"],
            "2025-03-02");
  const Json product = reportControls(repo, definition, Json::object(), f.clock.now());
  EXPECT_EQ(product[0]["placeholder"], "Продукт");
  // Control values are text, even for a default that is a number of days.
  EXPECT_EQ(product[1]["value"], "0") << "the default of days";

  ReportBuildOptions options;
  // Today comes from the fixture's clock, so the date in the title below does not depend on the
  // day the test runs.
  options.now = f.clock.now();
  // A required parameter that is not chosen yet is a state of waiting, not an error: there is a
  // prompt in the status and no html.
  const Json waiting = reportPageView(repo, "report:product", Json::object(), options);
  EXPECT_EQ(waiting["status"], "Выбери: Продукт");
  EXPECT_EQ(waiting["error"], false);
  EXPECT_TRUE(waiting["html"].is_null());
  // With no values given, the date falls back to today.
  const Json built = reportPageView(repo, "report:day", Json::object(), options);
  EXPECT_EQ(built["title"], "Сахар и еда · ср, 5 марта");
  EXPECT_TRUE(built["html"].get<std::string>().starts_with("<!doctype html>"));

  // A cost of 0.5 is shown as "0,50 ₽", and a non-empty last list adds the warning about numbers.
  // A zero cost and an empty list leave both parts out.
  EXPECT_EQ(commentStatus({"t", "m", 0.5, {"7"}}), "Комментарий готов · 0,50 ₽ · есть числа не из данных — помечены в отчёте");
  EXPECT_EQ(commentStatus({"t", "m", 0, {}}), "Комментарий готов");
}

}  // namespace
}  // namespace velun
