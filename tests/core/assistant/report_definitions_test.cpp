/*
 * Checks report definitions from their JSON text to their place in storage. Validation gathers its
 * messages into a list, parsing returns the same list and hands out a definition only when the
 * list is empty, and a separate check limits query blocks to one reading statement. Seeding and
 * listing work on the stored prompts under "report:" codes, where the revision history decides
 * whether a built-in is added, refreshed or left alone.
 */
#include "core/assistant/report_definitions.hpp"

#include <gtest/gtest.h>

#include "core/common/json_read.hpp"
#include "core/storage/prompts.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;
using Messages = std::vector<std::string>;

// Messages come in a fixed order: title, params, blocks, then prompt, with the index of the faulty
// entry. A title of spaces counts as missing, absent params are fine, and an entry that isn't an
// object, such as the 3, gets the messages for both name and kind. A query block may hold its SQL
// under "query" as well as "sql".
TEST(ReportDefinitions, ValidationCollectsEveryMessage) {
  const std::pair<const char*, Messages> cases[] = {
      {"[]", {"определение — JSON-объект"}},
      {"{}", {"нет title", "blocks — непустой массив"}},
      {R"({"title": " ", "params": {}, "blocks": []})", {"нет title", "params — массив", "blocks — непустой массив"}},
      {R"({"title": "t", "params": [{"kind": "date"}, {"name": "x", "kind": "bool"}, 3],
           "blocks": [{"kind": "chart"}, {"kind": "query"}, {"kind": "query", "query": "DELETE FROM events"},
                      {"kind": "query", "sql": "SELECT {days}"}, {"kind": "text", "md": "## a"}],
           "prompt": 5})",
       {"params[0]: нет name", "params[1]: kind — date | item | number | text", "params[2]: нет name",
        "params[2]: kind — date | item | number | text",
        "blocks[0]: kind — day_chart | meals | product | product_chart | predictions | query | text",
        "blocks[1]: нет поля sql — текст запроса (SELECT …)", "blocks[2]: query: только SELECT или WITH",
        "blocks[3]: в SQL параметры пишутся :имя (:days, :from, :to, :item), а {имя} — только в заголовке",
        "prompt — строка"}},
      {R"({"title": "t", "blocks": [{"kind": "query", "sql": "select 1;"}]})", {}},
  };
  for (const auto& [text, messages] : cases) {
    EXPECT_EQ(validateReportDefinition(parseJson(text)), messages) << text;
    EXPECT_EQ(parseReportDefinition(text).errors, messages) << text;
    // The definition is withheld on any error, so a caller that has one needn't look at the list.
    EXPECT_EQ(parseReportDefinition(text).def.has_value(), messages.empty()) << text;
  }
  // Malformed text gives one message of its own and no exception, and none of the field checks add
  // to it.
  const ParsedReportDefinition broken = parseReportDefinition("{oops");
  ASSERT_EQ(broken.errors.size(), 1u);
  EXPECT_EQ(broken.errors[0], "не JSON: текст не разбирается — проверь скобки, кавычки и запятые");
  // The built-ins go through the same text form in which they are stored, so a faulty one would
  // show up here and not at a user's first start.
  for (const auto& [code, definition] : builtInReports()) {
    EXPECT_EQ(validateReportDefinition(parseJson(builtInReportText(definition))), Messages()) << code;
  }
}

// A null message means that the statement is allowed. The forbidden words are matched in any
// letter case and wherever they stand, so a writing WITH is caught, and so is a column called
// Vacuum. Where a second statement also writes, the semicolon is reported first.
TEST(ReportDefinitions, TheSqlCheckAllowsOneReadingStatement) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT 1;", nullptr},
      {"  select * from cur_events where at >= :from ;  ", nullptr},
      {"WITH x AS (SELECT 1) SELECT * FROM x", nullptr},
      {"SELECT updated_at, created_by FROM cur_events", nullptr},  // whole words only
      {"SELECT {days}", "в SQL параметры пишутся :имя (:days, :from, :to, :item), а {имя} — только в заголовке"},
      {"(select 1)", "query: только SELECT или WITH"},
      {"-- a comment\nselect 1", "query: только SELECT или WITH"},
      {"EXPLAIN SELECT 1", "query: только SELECT или WITH"},
      {"SELECT 1; SELECT 2", "query: один оператор, без «;» внутри"},
      {"select * from t; drop table t;", "query: один оператор, без «;» внутри"},
      {"WITH d AS (DELETE FROM events RETURNING id) SELECT * FROM d", "query: только чтение"},
      {"select * from pragma_table_info('events')", nullptr},
      {"SELECT 1 FROM t WHERE x = 1 AND Vacuum", "query: только чтение"},
  };
  for (const auto& [sql, message] : cases) {
    const auto problem = checkReportSql(sql);
    if (message) {
      EXPECT_EQ(problem.value_or("(none)"), message) << sql;
    } else {
      // The optional is dereferenced only when the assertion fails, which is when it holds a
      // message.
      EXPECT_FALSE(problem) << sql << " → " << *problem;
    }
  }
}

TEST(ReportDefinitions, SeedingAddsTheBuiltInsOnceAndNeverBringsBackADeletedOne) {
  RepoFixture f;
  Repository& repo = *f.repo;
  ASSERT_TRUE(seedReports(repo));
  Json reports = listReports(repo);
  ASSERT_EQ(reports.size(), 3u) << reports.dump();
  for (const Json& report : reports) {
    EXPECT_TRUE(report["def"].is_object()) << report.dump();
    EXPECT_EQ(report["revisions"], 1);
  }
  // The exact beginning matters: name comes before title, so the stored text keeps the order in
  // which the definition was written and not an alphabetical one.
  const std::string day = getPrompt(repo, "report:day");
  EXPECT_TRUE(day.starts_with("{\n  \"name\": \"День: сахар и еда\",\n  \"title\": \"Сахар и еда · {date}\"")) << day;

  EXPECT_FALSE(seedReports(repo)) << "looking twice adds nothing";
  for (const Json& report : listReports(repo)) EXPECT_EQ(report["revisions"], 1) << report["code"];

  // An untouched built-in with older wording follows the current one; the person's edit stays.
  setPrompt(repo, "report:predictions", R"({"title": "старое", "blocks": [{"kind": "predictions"}]})", "ai",
            "заготовка отчёта");
  const std::string mine = R"({"title": "мой день", "blocks": [{"kind": "meals"}]})";
  setPrompt(repo, "report:day", mine, "user", "правка");
  // The result tells whether reports were added, so it is false even though this call rewrites
  // report:predictions.
  EXPECT_FALSE(seedReports(repo));
  EXPECT_EQ(getPrompt(repo, "report:day"), mine);
  EXPECT_EQ(getPrompt(repo, "report:predictions"), builtInReportText(builtInReports()[2].second));
  // Revisions are listed newest first, and the refresh is recorded as a revision with its own
  // reason.
  EXPECT_EQ(promptRevisions(repo, "report:predictions")[0]["reason"], "заготовка отчёта обновлена");

  // Every report deleted: none comes back.
  for (const char* code : {"report:day", "report:product", "report:predictions"}) ASSERT_TRUE(deletePrompt(repo, code));
  EXPECT_FALSE(seedReports(repo));
  EXPECT_TRUE(listReports(repo).empty());
}

TEST(ReportDefinitions, AReportWithErrorsIsListedWithThem) {
  RepoFixture f;
  setPrompt(*f.repo, "report:mine", R"({"blocks": []})", "user");
  const Json reports = listReports(*f.repo);
  ASSERT_EQ(reports.size(), 1u);
  // A stored report that can't be used has a null def, and its errors take the place of a thrown
  // exception, so one bad report doesn't hide the others.
  EXPECT_TRUE(reports[0]["def"].is_null());
  EXPECT_EQ(reports[0]["errors"], Json::array({"нет title", "blocks — непустой массив"}));
  EXPECT_FALSE(seedReports(*f.repo)) << "a program with reports of its own gets no built-ins";
}

}  // namespace
}  // namespace velun
