/*
 * Builds whole reports from a small journal and checks the HTML page, the payload of data behind
 * it and the comment asked of a model. The fixture writes one day of events and seeds the built-in
 * reports; the tests then build those, or definitions stored through define(), and read failures
 * back as plain text. Time is shared state: write() moves the fake clock to the event it stores,
 * and build() takes its "now" from that clock, so a test that writes and then needs a particular
 * "now" must set the clock again. A finished comment reaches the page as an argument of a build.
 */
#include "core/assistant/report_build.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "core/assistant/report_comment.hpp"
#include "core/assistant/report_definitions.hpp"
#include "core/assistant/report_query.hpp"
#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/time.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/items.hpp"
#include "core/journal/predictions.hpp"
#include "core/storage/database.hpp"
#include "core/storage/prompts.hpp"
#include "fake_gateway.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::FakeGateway;
using testing::RepoFixture;

// Reads the expected page whole, under the tests directory that the build passes in as a macro. A
// file that can't be opened gives an empty string, so the comparison with a real page fails
// instead of throwing.
std::string golden(const std::string& name) {
  std::ifstream file(std::string(VELUN_TESTS_DIR) + "/core/assistant/golden/" + name);
  std::stringstream buffer;
  buffer << file.rdbuf();
  return buffer.str();
}

// Meant for literals known to parse: the optional is dereferenced without a check.
TimePoint at(const char* text) { return *parseIsoTime(text); }

// A program with the built-in reports and one day of it: a cigarette (background), buckwheat for lunch
// with an assumed amount, readings around it and a prediction made before it.
class ReportBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ids are looked up by code within this profile, and the rest of the fixture refers to
    // types by code through this map.
    for (const char* code : {"glucose", "food", "smoke"}) {
      types[code] = repo().db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = ?", {repo().profileId(), code});
    }
    buckwheat = createItem(repo(), types["food"].get<std::string>(), "Гречка")["id"];
    // The prediction has to be made before lunch at 12:00, and its made_at later reads 11:50, the
    // time set here.
    f.clock.set(at("2025-03-04T11:50:00+03:00"));
    addPrediction(repo(), {{"type_id", types["glucose"]}, {"low", 6}, {"high", 8}, {"criteria", "выше 8 — гречка не для меня"},
                           {"model", "opus"}});
    // Stored after the prediction but dated ten minutes before it, so it doesn't settle it. It
    // serves as the starting value of the meal, 20 minutes ahead of lunch.
    reading("2025-03-04T11:40:00+03:00", 5.2);
    // The event's own time is 11:45, while at_from opens its span at 11:30; the payload gives the
    // span's start in the meal's factors.
    write("smoke", "2025-03-04T11:45:00+03:00", {{"value", 1}}, {{"at_from", "2025-03-04T11:30:00+03:00"}});
    // The braces around a lone string make a JSON array, so "assumed" becomes ["amount"]. That
    // mark is what later turns the episode's amount_status into "assumed".
    write("food", "2025-03-04T12:00:00+03:00", {{"carbs", 40}},
          {{"item_id", buckwheat}, {"amount", 150}, {"amount_unit", "г"}, {"assumed", {"amount"}}});
    // The first reading after the prediction, and so the one that settles it: 6.0 sits on the
    // lower edge of 6 to 8 and still counts as a hit. The next ones lie 58 and 125 minutes after
    // lunch, near the +60 and +120 points.
    reading("2025-03-04T12:31:00+03:00", 6.0);
    reading("2025-03-04T12:58:00+03:00", 7.4);
    reading("2025-03-04T14:05:00+03:00", 8.0);
    // The last reading left the clock at 14:05 on 4 March. Periods counted in days end at the
    // start of the day after "now", so the tests need it on the morning of the 5th.
    f.clock.set(at("2025-03-05T09:00:00+03:00"));
    ASSERT_TRUE(seedReports(repo()));
  }

  Repository& repo() { return *f.repo; }

  // Stores one event and leaves the clock standing at its time. The keys of extra are merged over
  // the record at the top level, so an extra "data" would replace the whole data object, not add
  // to it.
  std::string write(const char* code, const char* when, Json data, Json extra = Json::object()) {
    f.clock.set(at(when));
    Json record = {{"type_id", types[code]}, {"at", when}, {"data", std::move(data)}};
    record.update(extra);
    const std::string id = insertEvent(repo(), record);
    // As a note or a hand entry does: the reading settles the predictions waiting for it.
    (void)resolvePredictions(repo(), *repo().db().selectOne("SELECT * FROM events WHERE id = ?", {id}));
    return id;
  }
  std::string reading(const char* when, double value) { return write("glucose", when, {{"value", value}}); }

  // Takes "now" at the moment of the call, so the clock must already be in place. The width is
  // fixed because the page is compared with a stored one, and without a comment the page is built
  // plain.
  BuiltReport build(std::string_view code, const Json& params, std::optional<ReportCommentText> comment = std::nullopt) {
    ReportBuildOptions options;
    options.now = f.clock.now();
    options.width = 600;
    options.comment = std::move(comment);
    return buildReport(repo(), code, params, options);
  }

  // Catches any std::exception, so a refusal by the report code and an error raised by the
  // database are compared in the same way. An empty result means that the build went through.
  std::string failure(std::string_view code, const Json& params) {
    try {
      (void)build(code, params);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }

  // A definition of our own under report:{code}.
  void define(const std::string& code, const Json& definition) {
    // Nothing is validated here: a faulty definition is stored as it is, and its errors come out
    // when the report is built.
    setPrompt(repo(), "report:" + code, definition.dump(2), "user", "тест");
  }

  RepoFixture f;
  std::map<std::string, Json> types;
  std::string buckwheat;
};

TEST_F(ReportBuildTest, TheDayReportPage) {
  const BuiltReport report = build("report:day", {{"date", "2025-03-04"}});
  EXPECT_EQ(report.title, "Сахар и еда · вт, 4 марта");
  EXPECT_EQ(report.from, "2025-03-04T00:00:00.000+03:00");
  EXPECT_EQ(report.to, "2025-03-05T00:00:00.000+03:00");
  // Compares the page byte for byte, so a change in markup, wording or chart geometry needs the
  // golden file renewed along with it.
  EXPECT_EQ(report.html, golden("report_day.html"));
}

TEST_F(ReportBuildTest, EachDataBlockGivesItsPayload) {
  const BuiltReport day = build("report:day", {{"date", "2025-03-04"}});
  EXPECT_EQ(day.payload["report"], day.title);
  // The payload carries the date as the reader sees it in the title, not the ISO value that was
  // passed in.
  EXPECT_EQ(day.payload["params"], Json({{"date", "вт, 4 марта"}}));
  EXPECT_EQ(day.payload["period"]["from"], "2025-03-04T00:00:00.000+03:00");
  ASSERT_EQ(day.payload["blocks"].size(), 2u) << "the day chart has no data of its own";
  const Json& meals = day.payload["blocks"][0];
  EXPECT_EQ(meals["block"], "meals");
  // These settings come from the definition and explain the rest: smoke is listed as background,
  // so the cigarette shows up among the factors and yet leaves the meal clean.
  EXPECT_EQ(meals["settings"], Json::parse(R"({"background": ["smoke"], "windows": ["+30", "+60", "+120"]})"));
  ASSERT_EQ(meals["meals"].size(), 1u);
  const Json& lunch = meals["meals"][0];
  EXPECT_EQ(lunch["time"], "2025-03-04T12:00");
  EXPECT_EQ(lunch["items"][0], Json::parse(R"({"name": "Гречка", "amount": 150, "unit": "г", "assumed": ["amount"]})"));
  EXPECT_EQ(lunch["start"], Json::parse(R"({"value": 5.2, "min_before": 20})"));
  // Measured from the start value: the 12:58 reading gives 7.4 - 5.2 = 2.2.
  EXPECT_EQ(lunch["points"]["p60"]["delta"], 2.2);
  EXPECT_EQ(lunch["points"]["p60"]["after_next_meal"], false);
  EXPECT_EQ(lunch["clean"], true) << "smoking is background here";
  EXPECT_EQ(lunch["factors"][0]["what"], "курево");
  EXPECT_EQ(lunch["factors"][0]["span"]["from"], "11:30");
  ASSERT_EQ(lunch["predictions"].size(), 1u);
  EXPECT_EQ(lunch["predictions"][0]["result"], "hit");
  EXPECT_EQ(lunch["predictions"][0]["value"], 6.0);

  const Json& predictions = day.payload["blocks"][1];
  EXPECT_EQ(predictions["block"], "predictions");
  EXPECT_EQ(predictions["total"], 1);
  EXPECT_EQ(predictions["hits"], 1);
  EXPECT_EQ(predictions["with_criteria"]["n"], 1);
  // The width of a prediction is high minus low, here 8 - 6, and with a single prediction the mean
  // is the same number.
  EXPECT_EQ(predictions["with_criteria"]["mean_width"], 2.0);
  EXPECT_EQ(predictions["with_criteria"]["by_model"]["opus"]["hits"], 1);
  EXPECT_EQ(predictions["list"][0]["made_at"], "2025-03-04T11:50");
  EXPECT_EQ(predictions["list"][0]["criteria_ok"], true);
  EXPECT_EQ(predictions["without_criteria"]["n"], 0);

  // The item is given by name in lower case and still finds "Гречка"; the title uses the stored
  // spelling. Further down the same report is built from the item's id, so both forms have to
  // work.
  const BuiltReport product = build("report:product", {{"item", "гречка"}, {"days", 7}});
  EXPECT_EQ(product.title, "Что делает «Гречка»");
  EXPECT_EQ(product.to, "2025-03-06T00:00:00.000+03:00") << "days end at tomorrow's start";
  ASSERT_EQ(product.payload["blocks"].size(), 1u);
  const Json& about = product.payload["blocks"][0];
  EXPECT_EQ(about["block"], "product");
  EXPECT_EQ(about["name"], "Гречка");
  EXPECT_EQ(about["n"], 1);
  EXPECT_EQ(about["n_clean"], 1);
  EXPECT_EQ(about["episodes"][0]["at"], "2025-03-04T12:00");
  EXPECT_EQ(about["episodes"][0]["amount_status"], "assumed");
  EXPECT_EQ(about["predictions_on_whole_meal"], 0);
  EXPECT_EQ(about["predictions_about_product"]["hits"], 1) << "the criteria name the product";
  EXPECT_NE(product.html.find("Приросты по эпизодам"), std::string::npos);

  const BuiltReport whole = build("report:product", {{"item", buckwheat}, {"days", 0}});
  EXPECT_TRUE(whole.from.is_null()) << "days 0 is the whole history";
  EXPECT_EQ(whole.payload["blocks"][0]["n"], 1);
}

TEST_F(ReportBuildTest, QueryAndTextBlocks) {
  // In these initializers the extra pair of braces around an object makes an array of one object,
  // which params and blocks need. No value for days is passed to the build, so its default of 2
  // fills both the title and the :days parameter. The SQL compares times through datetime(), which
  // brings timestamps with different offsets to UTC before they are compared.
  define("q", {{"title", "Замеры за {days} дн. {нет}"},
               {"params", {{{"name", "days"}, {"kind", "number"}, {"default", 2}}}},
               {"blocks",
                {{{"kind", "query"},
                  {"title", "По дням"},
                  {"sql", "SELECT substr(e.at, 1, 10) AS day, count(*) AS n, ':days' AS literal, :days AS days, :nobody AS x, "
                          ":profile = e.profile_id AS mine FROM cur_events e WHERE e.type_code = 'glucose' "
                          "AND datetime(e.at) >= datetime(:from) AND datetime(e.at) < datetime(:to) GROUP BY day;"},
                  {"chart", {{"mark", "bar"}, {"x", "day"}, {"y", "n"}}}},
                 {{"kind", "query"},
                  {"sql", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c"},
                  {"limit", 3}},
                 {{"kind", "query"}, {"sql", "SELECT 1 AS one WHERE 0"}, {"columns", {"one"}}},
                 {{"kind", "text"}, {"md", "## Итог\n\nпервая строка\nвторая <b>"}}}}});
  const BuiltReport report = build("report:q", Json::object());
  EXPECT_EQ(report.title, "Замеры за 2 дн. ") << "an unknown placeholder becomes empty";
  const Json& rows = report.payload["blocks"][0]["rows"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["day"], "2025-03-04");
  // Two days back from the start of 6 March cover the 4th and the 5th. The fixture's four readings
  // all fall on the 4th, hence one row with a count of 4.
  EXPECT_EQ(rows[0]["n"], 4);
  EXPECT_EQ(rows[0]["literal"], ":days") << "a name inside a string stays text";
  EXPECT_EQ(rows[0]["days"], 2);
  EXPECT_TRUE(rows[0]["x"].is_null()) << "unknown names are NULL";
  EXPECT_EQ(rows[0]["mine"], 1);
  EXPECT_EQ(report.payload["blocks"][0]["title"], "По дням");
  EXPECT_EQ(report.payload["blocks"][1]["rows"].size(), 3u) << "an endless query stops at its limit";
  EXPECT_EQ(report.payload["blocks"][2]["rows"].size(), 0u);
  // A query without rows still gets its place on the page, with a note instead of a table.
  EXPECT_NE(report.html.find("<p class=\"m\">Пусто.</p>"), std::string::npos);
  EXPECT_NE(report.html.find("<svg"), std::string::npos) << "the bar chart";
  // In a text block a single newline becomes a line break and markup typed by hand is escaped; the
  // heading mark is still honoured.
  EXPECT_NE(report.html.find("<h2>Итог</h2>\n<p>первая строка<br>вторая &lt;b&gt;</p>"), std::string::npos);
  EXPECT_EQ(report.payload["blocks"].size(), 3u) << "text has no data";
}

// Covers the stages at which a build can stop: no such report, an invalid definition, a block
// lacking a parameter it relies on, a database error and a parameter not chosen yet.
TEST_F(ReportBuildTest, FailuresAreOneMessage) {
  // Both faults are reported at once, joined by a semicolon into the single message expected
  // below.
  define("broken", {{"title", ""}, {"blocks", Json::array()}});
  define("noitem", {{"title", "t"}, {"blocks", {{{"kind", "product"}}}}});
  define("writes", {{"title", "t"}, {"blocks", {{{"kind", "query"}, {"sql", "SELECT nosuch FROM events"}}}}});
  const std::pair<std::string, std::string> cases[] = {
      {"report:nothing", "отчёта «report:nothing» в профиле нет"},
      {"report:broken", "определение «report:broken» с ошибками: нет title; blocks — непустой массив"},
      {"report:noitem", "блоку product нужен параметр kind=item"},
      {"report:writes", "no such column: nosuch"},
      {"report:product", "Выбери: Продукт"},
  };
  for (const auto& [code, message] : cases) EXPECT_EQ(failure(code, Json::object()), message) << code;
}

TEST_F(ReportBuildTest, AQueryThatWritesOrSaysTwoThingsIsRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"DELETE FROM events", "query: только чтение"},
      {"SELECT 1; SELECT 2", "query: один оператор, без «;» внутри"},
  };
  for (const auto& [sql, message] : cases) {
    // The query runs without a stored definition around it, so the refusal has to come from
    // runReportQuery itself. The definition check words its refusal of a leading DELETE
    // differently.
    try {
      (void)runReportQuery(repo(), sql, Json::object(), 10);
      // Reached only if the statement was let through; the success would otherwise pass unnoticed.
      ADD_FAILURE() << sql;
    } catch (const UserError& error) {
      EXPECT_STREQ(error.what(), message);
    }
  }
  // Four readings, the cigarette and the lunch make six.
  EXPECT_EQ(repo().db().scalar("SELECT count(*) FROM events"), 6) << "nothing was deleted";
  // Inside the writer's transaction the query still runs on a reader of its own.
  repo().db().transaction([&] {
    EXPECT_EQ(runReportQuery(repo(), "SELECT 7 AS n;", Json::object(), 10).rows[0]["n"], 7);
  });
}

TEST_F(ReportBuildTest, SugarOverALongerPeriod) {
  // Two readings a day for 14 days, in range except one low.
  for (int day = 0; day < 14; ++day) {
    // Counts from 19 February, so the last pair lands on 4 March beside the fixture's four
    // readings.
    const TimePoint morning = localTimeOnDay(at("2025-02-19T00:00:00+03:00"), 8, 0, day);
    reading(localIsoTime(morning).c_str(), day == 3 ? 3.5 : 6.0);
    reading(localIsoTime(morning + std::chrono::hours(4)).c_str(), 8.0);
  }
  // The readings just written have moved the clock. Without this the 14-day window would end a day
  // earlier and the counts below would differ.
  f.clock.set(at("2025-03-05T09:00:00+03:00"));
  const BuiltReport fortnight = build("report:predictions", {{"days", 14}});
  ASSERT_TRUE(fortnight.payload.contains("glucose_stats"));
  // The window runs from 20 February to 5 March, so the pair of the 19th drops out: 26 readings
  // plus the fixture's 4 make 30, and the single 3.5 gives 1/30, or 3.3 %.
  EXPECT_EQ(fortnight.payload["glucose_stats"]["below"], 3.3) << "1 of 30";
  EXPECT_TRUE(fortnight.payload["glucose_stats"]["gmi"].is_null()) << "readings on 13 days of the window";
  EXPECT_NE(fortnight.html.find("<h2>Сахар за период</h2>"), std::string::npos);
  EXPECT_FALSE(build("report:day", {{"date", "2025-02-25"}}).payload.contains("glucose_stats")) << "one day";
  // Two days hold the fixture's 4 readings and the 2 added on 4 March, 6 in all.
  EXPECT_FALSE(build("report:predictions", {{"days", 2}}).payload.contains("glucose_stats")) << "under 10 readings";
}

TEST_F(ReportBuildTest, EveryOutsideTextIsEscaped) {
  // Mixes tags with both kinds of quotes, so that it would break out of an attribute as well as
  // out of element text.
  const std::string evil = "<img src=x onerror=alert(1)>\"'><script>alert(2)</script>";
  createItem(repo(), types["food"].get<std::string>(), evil);
  // The hostile text enters the journal twice, as the item's name and as the event's quote; the
  // definition and the comment below carry it further.
  write("food", "2025-03-04T19:00:00+03:00", {{"carbs", 20}}, {{"item_id", findItem(repo(), types["food"].get<std::string>(), evil)->at("id")}, {"quote", evil}});
  define("evil", {{"title", evil + " {item}"},
                  {"description", evil},
                  {"params", {{{"name", "item"}, {"kind", "item"}, {"label", evil}}}},
                  {"blocks",
                   {{{"kind", "meals"}, {"title", evil}},
                    {{"kind", "product"}},
                    {{"kind", "product_chart"}, {"title", evil}},
                    {{"kind", "predictions"}, {"title", evil}},
                    {{"kind", "query"}, {"title", evil}, {"sql", "SELECT :item AS \"" + std::string("<b>col</b>") + "\", '" + "<img src=y>" + "' AS y, 1 AS n"},
                     {"chart", {{"mark", "dot"}, {"x", "y"}, {"y", "n"}}}},
                    {{"kind", "text"}, {"md", evil}}}}});
  const std::string item = findItem(repo(), types["food"].get<std::string>(), evil)->at("id");
  // The comment's text, its model name and its list of unknown numbers are all the same hostile
  // string, since each of them is printed on the page.
  const BuiltReport report = build("report:evil", {{"item", item}}, ReportCommentText{evil, evil, {evil}});
  // The fragments cover the tags, the column alias from the SQL and a single quote that closes an
  // attribute. Their absence alone would also hold if the text were dropped, so the escaped form
  // is looked for afterwards.
  for (const char* raw : {"<img", "<script", "<b>col", "'>"}) {
    EXPECT_EQ(report.html.find(raw), std::string::npos) << raw;
  }
  EXPECT_NE(report.html.find("&lt;img src=x onerror=alert(1)&gt;&quot;&#39;&gt;&lt;script&gt;"), std::string::npos);
}

TEST_F(ReportBuildTest, TheCommentIsAskedOfTheReportModel) {
  // The replies are handed out in order: the first arrives in two pieces with a cost, the second
  // is cut off by its token limit. They serve the two reportComment calls below.
  FakeGateway gateway(Json{{"keys", {"sk-r"}},
                           {"replies",
                            {{{"text", {"  Подъём +2,2 к +60, в 10:30 ", "старт 7,1.  "}}, {"usage", {{"cost", 0.42}}}},
                             {{"text", {"Оборвано"}}, {"stop", "max_tokens"}}}}});
  gateway.connect(repo(), "openai", "sk-r");
  repo().setSetting("ai_model", "anthropic/claude-report");
  repo().setSetting("chat_model", "openai/chat-only");
  const BuiltReport report = build("report:day", {{"date", "2025-03-04"}});
  const ReportComment comment = reportComment(repo(), report);
  // The pieces are joined as they came, and only the outer spaces are trimmed.
  EXPECT_EQ(comment.text, "Подъём +2,2 к +60, в 10:30 старт 7,1.");
  EXPECT_EQ(comment.model, "anthropic/claude-report");
  EXPECT_DOUBLE_EQ(comment.cost, 0.42);
  // 2,2 is found in the data as 2.2 despite the decimal comma, and the clock time 10:30 isn't
  // reported. 7,1 matches nothing in the payload.
  EXPECT_EQ(comment.unknownNumbers, std::vector<std::string>{"7,1"});

  const Json body = gateway.provider->bodiesTo("/completions").at(0);
  EXPECT_EQ(body["model"], "anthropic/claude-report") << "ai_model, not the chat's";
  EXPECT_EQ(body["max_tokens"], 100000);
  EXPECT_EQ(body["usage"], Json({{"include", true}}));
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().starts_with("Ты пишешь комментарий к отчёту дневника за день"));
  const std::string user = body["messages"][1]["content"];
  ASSERT_TRUE(user.starts_with("Данные отчёта:\n"));
  // The model is given exactly the payload that its numbers are checked against, so the text after
  // the heading has to parse back to the same JSON.
  EXPECT_EQ(parseJson(user.substr(std::string("Данные отчёта:\n").size())), report.payload);

  // A truncated answer is kept, with a note added so that it isn't taken for a whole one.
  EXPECT_EQ(reportComment(repo(), report).text, "Оборвано\n\n(комментарий оборвался по длине)");

  // The comment is supplied ready-made and no model is asked here. Its newline stays as it is,
  // unlike in a text block, and the unknown numbers get a warning below it.
  const BuiltReport commented = build("report:day", {{"date", "2025-03-04"}}, ReportCommentText{"строка 1\nстрока 2", "m", {"7,1"}});
  EXPECT_NE(commented.html.find("<div class=\"comment\"><span class=\"who\">Комментарий ИИ · m</span>строка 1\nстрока 2</div>\n"
                                "<p class=\"m\">⚠ В комментарии есть числа, которых нет в данных отчёта: 7,1 — проверь.</p>"),
            std::string::npos);
}

}  // namespace
}  // namespace velun
