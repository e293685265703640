#include <gtest/gtest.h>

#include "core/api/api_operations.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/journal/rules.hpp"
#include "core/storage/chat_messages.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

class ApiWriteOpsTest : public ::testing::Test {
 protected:
  ApiAnswer send(const std::string& method, const std::string& target, const Json& body) {
    return handleApiRequest(*f.repo, ApiRequest{0, method, target, body.dump()});
  }
  long long count(const std::string& sql) { return f.repo->db().scalar(sql).get<long long>(); }
  const Json sugar = Json::array({{{"type", "glucose"}, {"fields", {{"value", 6.2}}}, {"quote", "сахар 6,2"}}});
  RepoFixture f;
};

TEST_F(ApiWriteOpsTest, RecordEventsFromWordsAMessageOrAnImport) {
  struct Refusal {
    Json body;
    int status;
    const char* error;
  };
  const Refusal refusals[] = {
      {Json::object(), 400, "нужен параметр events"},
      {{{"events", ""}}, 400, "нужен параметр events"},
      {{{"events", sugar}}, 400, "нужен user_text (реплика), message_id (отложенная) или import_source (перенос истории)"},
      {{{"events", sugar}, {"message_id", "nosuch"}}, 404, "Неразобранной реплики с таким id нет (pending_messages)."},
      {{{"events", "[{"}, {"user_text", "сахар 6,2"}}, 400, "events — не JSON: ошибка на байте 3"},
  };
  for (const Refusal& r : refusals) {
    const ApiAnswer answer = send("POST", "/api/v1/events", r.body);
    EXPECT_EQ(answer.status, r.status) << r.body.dump();
    EXPECT_EQ(parseJson(answer.body)["error"], r.error) << r.body.dump();
  }
  EXPECT_EQ(count("SELECT count(*) FROM events"), 0) << "refusals write nothing";
  EXPECT_EQ(count("SELECT count(*) FROM messages"), 0);

  const ApiAnswer said = send("POST", "/api/v1/events", {{"events", sugar}, {"user_text", "сахар 6,2 утром"}, {"test", true}});
  ASSERT_EQ(said.status, 200) << said.body;
  const Json result = parseJson(said.body);
  ASSERT_EQ(result["saved"].size(), 1u);
  EXPECT_EQ(result["saved"][0]["type"], "glucose");
  EXPECT_EQ(result["test"], true);
  EXPECT_EQ(result["problems"], Json::array());
  EXPECT_EQ(result["reminders_open_nearby"], Json::array());
  EXPECT_EQ(f.repo->db().scalar("SELECT text FROM messages"), "[API] сахар 6,2 утром");
  EXPECT_EQ(count("SELECT is_test FROM events"), 1) << "the record is a test one";
  EXPECT_FALSE(f.repo->testMode()) << "the device's test mode is untouched";
  EXPECT_EQ(f.repo->db().scalar("SELECT message_id FROM events"), f.repo->db().scalar("SELECT id FROM messages"));

  const ApiAnswer imported = send("POST", "/api/v1/events",
                                  {{"events", Json::array({{{"type", "glucose"}, {"fields", {{"value", 5.1}}}, {"quote", "5,1"},
                                                           {"at", "2025-03-01T08:00:00+03:00"}}})},
                                   {"import_source", "дневник 2024: 01.03 08:00 — 5,1"}});
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(count("SELECT count(*) FROM messages"), 1) << "an import adds no chat message";

  const ApiAnswer refused = send("POST", "/api/v1/events",
                                 {{"events", Json::array({{{"type", "glucose"}, {"fields", {{"value", 7}}}, {"quote", "нет таких слов"}}})},
                                  {"user_text", "сахар 7"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(count("SELECT count(*) FROM messages"), 1) << "a refused call leaves no message either";

  const std::string pending = addMessage(*f.repo, "user", "сахар 6,2", {{"parse_status", "pending"}});
  const ApiAnswer later = send("POST", "/api/v1/events", {{"events", sugar}, {"message_id", pending.substr(0, 8)}});
  ASSERT_EQ(later.status, 200) << later.body;
  EXPECT_EQ(parseJson(later.body)["next"], "когда реплика разобрана целиком — mark_parsed");
  const ApiAnswer marked = send("POST", "/api/v1/chat/pending/done", {{"ids", pending.substr(0, 8) + ", "}, {"reply", "Записал."}});
  ASSERT_EQ(marked.status, 200) << marked.body;
  EXPECT_EQ(parseJson(marked.body)["marked"], 1);
  EXPECT_EQ(f.repo->db().scalar("SELECT parsed_by FROM messages WHERE id = ?", {pending}), "mcp:API");
  EXPECT_EQ(send("POST", "/api/v1/chat/pending/done", {{"ids", pending}}).status, 404) << "nothing left to mark";
}

TEST_F(ApiWriteOpsTest, RulesAndRemindersByTheChatsRules) {
  const ApiAnswer added = send("POST", "/api/v1/rules",
                               {{"text", "не предлагай сладкое"}, {"user_text", "Запомни: не предлагай сладкое"}, {"quote", "не предлагай сладкое"}});
  ASSERT_EQ(added.status, 200) << added.body;
  const Rows rules = listRules(*f.repo);
  std::string id;
  for (const Row& rule : rules) {
    if (rule["text"] == "не предлагай сладкое") id = rule["id"];
  }
  ASSERT_FALSE(id.empty());
  const Json scope = {{"id", id.substr(0, 8)}, {"scope", "app"}, {"user_text", "Это правило для всех ПРОГРАММ"}, {"quote", "для всех программ"}};
  const ApiAnswer moved = send("POST", "/api/v1/rules/scope", scope);
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(parseJson(moved.body)["scope"], "app");
  Json wrong = scope;
  wrong["quote"] = "чужие слова";
  EXPECT_EQ(parseJson(send("POST", "/api/v1/rules/scope", wrong).body)["error"], "quote не найден в словах пользователя");

  const ApiAnswer reminded = send("POST", "/api/v1/reminders", {{"text", "замерить сахар"}, {"at", "2025-03-05T12:00:00+03:00"}});
  ASSERT_EQ(reminded.status, 200) << reminded.body;
  const std::string reminder = parseJson(reminded.body)["id"];
  EXPECT_EQ(parseJson(send("GET", "/api/v1/reminders", Json::object()).body).size(), 1u);
  EXPECT_EQ(send("POST", "/api/v1/reminders/cancel", {{"id", "zzzz"}}).status, 404);
  EXPECT_EQ(send("POST", "/api/v1/reminders/cancel", {{"id", reminder.substr(0, 8)}}).status, 200);
}

TEST_F(ApiWriteOpsTest, GoalsByTheToolsRulesWithTheirProgress) {
  const Json words = {{"action", "add"}, {"type", "smoke"}, {"op", "<="}, {"target", "20"}, {"quote", "не больше 20 в день"}};
  Json unquoted = words;
  unquoted["user_text"] = "курю много";
  const ApiAnswer refused = send("POST", "/api/v1/goals", unquoted);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(parseJson(refused.body)["error"],
            "add — только по словам пользователя: quote должен быть дословным куском реплики. Своя идея — action propose.");
  Json quoted = words;
  quoted["user_text"] = "Курить не больше 20 в день";
  const ApiAnswer added = send("POST", "/api/v1/goals", quoted);
  ASSERT_EQ(added.status, 200) << added.body;
  EXPECT_TRUE(parseJson(added.body)["message"].get<std::string>().starts_with("Цель заведена: "));
  ASSERT_EQ(send("POST", "/api/v1/goals", {{"action", "drop"}, {"id", "Курево: <= 20 в день"}}).status, 200);
  ASSERT_EQ(send("POST", "/api/v1/goals", {{"action", "propose"}, {"type", "smoke"}, {"op", "<="}, {"target", 10}}).status, 200);

  // "1" is not "true": closed goals stay out.
  for (const char* all : {"1", "yes"}) {
    const Json open = parseJson(send("GET", std::string("/api/v1/goals?all=") + all, Json::object()).body);
    ASSERT_EQ(open.size(), 1u) << all;
    EXPECT_EQ(open[0]["status_text"], "предложена");
    EXPECT_TRUE(open[0]["progress"].is_null());
  }
  ASSERT_EQ(send("POST", "/api/v1/goals", {{"action", "accept"}, {"id", "Курево: <= 10 в день"}}).status, 200);
  const Json all = parseJson(send("GET", "/api/v1/goals?all=true", Json::object()).body);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["status_text"], "снята");
  EXPECT_EQ(all[1]["progress"]["kind"], "daily");
  EXPECT_EQ(all[1]["progress_text"], "сегодня 0 (≤ 10)");
  EXPECT_EQ(all[1]["target"], 10.0);
}

TEST_F(ApiWriteOpsTest, DocumentsWholeOrByFragmentAndScans) {
  const auto body = [&] { return parseJson(send("GET", "/api/v1/document", Json::object()).body)["body"].get<std::string>(); };
  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += "line " + std::to_string(1000 + i) + "\n";  // 1000 characters
  ASSERT_EQ(send("PUT", "/api/v1/document", {{"body", long_text}, {"reason", "всё"}, {"shrink_ok", true}}).status, 200);
  const ApiAnswer shrunk = send("PUT", "/api/v1/document", {{"body", long_text.substr(0, 400 * 2)}, {"reason", "кусок"}});
  EXPECT_EQ(shrunk.status, 200) << "800 of 1000 characters is no shrink";
  const std::string under_half = std::string(399, 'x');  // just under half
  const ApiAnswer refused = send("PUT", "/api/v1/document", {{"body", under_half}, {"reason", "кусок"}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_TRUE(parseJson(refused.body)["error"].get<std::string>().starts_with("текст сокращается с 800 до 399 символов"));
  EXPECT_EQ(utf8Length(body()), 800u);
  ASSERT_EQ(send("PUT", "/api/v1/document", {{"body", under_half}, {"reason", "намеренно"}, {"shrink_ok", "1"}}).status, 200);
  EXPECT_EQ(body(), under_half);

  const ApiAnswer twice = send("POST", "/api/v1/document/edit", {{"old", "xx"}, {"new", "y"}, {"reason", "правка"}});
  EXPECT_EQ(twice.status, 409);
  EXPECT_EQ(body(), under_half);
  ASSERT_EQ(send("PUT", "/api/v1/document", {{"body", "сахар 7 утром"}, {"reason", "коротко"}, {"shrink_ok", true}}).status, 200);
  const ApiAnswer edited = send("POST", "/api/v1/document/edit", {{"old", "7"}, {"new", "6,5"}, {"reason", "пересчитал"}});
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(parseJson(edited.body)["chars"], (Json{{"before", 13}, {"after", 15}}));
  EXPECT_EQ(body(), "сахар 6,5 утром");
  EXPECT_EQ(send("GET", "/api/v1/document?id=ffffffff", Json::object()).status, 404);

  const long long files = count("SELECT count(*) FROM attachments");
  const ApiAnswer by_path = send("POST", "/api/v1/scans", {{"title", "Анализ"}, {"text", "Глюкоза 6"}, {"file_path", "/etc/passwd"}});
  EXPECT_EQ(by_path.status, 400);
  EXPECT_EQ(parseJson(by_path.body)["error"], "file_path здесь не читается: у приложения нет доступа к файлам — передай data (data URL)");
  EXPECT_EQ(count("SELECT count(*) FROM attachments"), files);
  const ApiAnswer scan = send("POST", "/api/v1/scans", {{"title", "Анализ"}, {"text", "Глюкоза 6"}, {"data", "data:application/pdf;base64,JVBERg=="}});
  ASSERT_EQ(scan.status, 200) << scan.body;
  const Json saved = parseJson(scan.body);
  EXPECT_EQ(saved["message"], "Сохранено в «Документы»: Анализ.");
  EXPECT_EQ(f.repo->db().scalar("SELECT kind FROM attachments WHERE id = ?", {saved["attachment_id"]}), "pdf");
  EXPECT_EQ(f.repo->db().scalar("SELECT attachment_id FROM documents WHERE id = ?", {saved["id"]}), saved["attachment_id"]);
  const Json listed = parseJson(send("GET", "/api/v1/documents", Json::object()).body);
  EXPECT_EQ(listed["documents"].size(), 2u);
}

TEST_F(ApiWriteOpsTest, VersionsPredictionsMeasuresAndCorrections) {
  const ApiAnswer version = send("POST", "/api/v1/versions", {{"title", "кофе поднимает сахар"}, {"status", "testing"}});
  ASSERT_EQ(version.status, 200) << version.body;
  const std::string hypothesis = parseJson(version.body)["id"];
  ASSERT_FALSE(hypothesis.empty());
  const ApiAnswer predicted = send("POST", "/api/v1/predictions",
                                   {{"type", "glucose"}, {"low", 6}, {"high", 8}, {"criteria", "выше 8 — кофе виноват"},
                                    {"hypothesis_id", hypothesis.substr(0, 8)}, {"about", "[]"}});
  ASSERT_EQ(predicted.status, 200) << predicted.body;
  EXPECT_FALSE(parseJson(predicted.body)["id"].is_null());
  EXPECT_EQ(send("POST", "/api/v1/predictions", {{"type", "glucose"}, {"low", 8}, {"high", 6}, {"criteria", "x"}}).status, 400);

  const ApiAnswer measure = send("POST", "/api/v1/measures", {{"name", " Кружка "}, {"amount", "250"}, {"unit", "мл"}});
  ASSERT_EQ(measure.status, 200) << measure.body;
  EXPECT_EQ(parseJson(measure.body)["saved"], "кружка");
  EXPECT_EQ(parseJson(send("GET", "/api/v1/measures", Json::object()).body)[0]["amount"], 250);

  EXPECT_EQ(parseJson(send("POST", "/api/v1/events/fix", {{"fixes", "[]"}}).body)["error"],
            "нужен user_text или import_source — правка опирается на чьи-то слова");
  EXPECT_EQ(count("SELECT count(*) FROM messages"), 0);
  const ApiAnswer said = send("POST", "/api/v1/events", {{"events", sugar}, {"user_text", "сахар 6,2"}});
  const std::string id = parseJson(said.body)["saved"][0]["id"];
  const ApiAnswer removed = send("POST", "/api/v1/events/delete", {{"ids", "[\"" + id.substr(0, 8) + "\"]"}, {"quote", "удали"},
                                                                   {"user_text", "удали последний сахар"}});
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(parseJson(removed.body)["deleted"], Json::array({id}));
}

TEST_F(ApiWriteOpsTest, PredictionsFromHistoryAndProposedTypes) {
  EXPECT_EQ(parseJson(send("POST", "/api/v1/predictions/import", {{"import_source", "тетрадь"}, {"predictions", "[]"}}).body)["error"],
            "predictions — непустой массив");
  const ApiAnswer reading = send("POST", "/api/v1/events",
       {{"events", Json::array({{{"type", "glucose"}, {"fields", {{"value", 9.1}}}, {"quote", "9,1"}, {"at", "2025-03-01T10:00:00+03:00"}}})},
        {"import_source", "тетрадь: 1 марта в 10 сахар 9,1"}});
  ASSERT_EQ(reading.status, 200) << reading.body;

  const Json one = {{"type", "glucose"}, {"low", 6}, {"high", 8}, {"criteria", "после гречки до 8"},
                    {"made_at", "2025-03-01T08:00:00+03:00"}, {"target", "10:00"}};
  Json without_time = one;
  without_time.erase("made_at");
  Json before = one;
  before["made_at"] = "2025-03-01T11:00:00+03:00";
  const ApiAnswer imported = send("POST", "/api/v1/predictions/import",
                                  {{"import_source", "тетрадь"}, {"predictions", Json::array({one, without_time, before, 5})}});
  ASSERT_EQ(imported.status, 200) << imported.body;
  const Json result = parseJson(imported.body);
  EXPECT_EQ(result["imported"], 1) << result.dump();
  EXPECT_EQ(result["results"][0]["result"], "miss");
  EXPECT_NEAR(result["results"][0]["miss_by"].get<double>(), 1.1, 1e-9);
  EXPECT_EQ(result["results"][1]["error"], "нет времени прогноза");
  EXPECT_EQ(result["results"][2]["error"],
            "замера после прогноза в журнале нет — сначала импортируй замер (record_events + import_source), потом прогноз");
  EXPECT_EQ(result["results"][3]["error"], "прогноз — объект");
  EXPECT_EQ(f.repo->db().scalar("SELECT origin || ' ' || quote || ' ' || target_at FROM predictions"),
            "import тетрадь 2025-03-01T10:00:00.000+03:00")
      << "the target's time of day is that day's";

  const Json fields = Json::array({{{"code", "minutes"}, {"name", "Минуты"}, {"kind", "number"}}});
  const ApiAnswer proposed = send("POST", "/api/v1/types/propose", {{"code", "Yoga"}, {"name", "Йога"}, {"fields", fields.dump()}});
  ASSERT_EQ(proposed.status, 200) << proposed.body;
  EXPECT_EQ(parseJson(proposed.body)["message"], "Тип предложен — появится, когда пользователь включит его в Профиль → Типы");
  EXPECT_EQ(f.repo->db().scalar("SELECT status || ' ' || created_by FROM types WHERE code = 'yoga'"), "proposed ai");
  const ApiAnswer again = send("POST", "/api/v1/types/propose", {{"code", "yoga"}, {"name", "Йога"}, {"fields", fields}});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(parseJson(again.body)["error"], "тип yoga уже есть");
}

TEST_F(ApiWriteOpsTest, TheDictionaryInBulkWithItsProblems) {
  Json many = Json::array();
  for (int n = 0; n < 501; ++n) many.push_back({{"name", "x" + std::to_string(n)}});
  EXPECT_EQ(parseJson(send("POST", "/api/v1/items", {{"type", "food"}, {"items", many}}).body)["error"], "не больше 500 позиций за раз");
  EXPECT_EQ(parseJson(send("POST", "/api/v1/items", {{"type", "nosuch"}, {"items", "[{}]"}}).body)["error"], "нет типа «nosuch»");
  EXPECT_EQ(parseJson(send("POST", "/api/v1/items", {{"type", "food"}, {"items", "[]"}}).body)["error"], "items — непустой массив");

  const Json items = Json::parse(R"([
    {"name": " Гречка ", "data": {"carbs": "20,5", "bogus": 1}, "basis_amount": 100, "basis_unit": "г", "aliases": ["греча"]},
    {"name": ""},
    {"name": "Хлеб", "data": {"carbs": "много"}},
    {"name": "Сыр", "basis_amount": "сто"}])");
  const ApiAnswer saved = send("POST", "/api/v1/items", {{"type", "food"}, {"items", items}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const Json result = parseJson(saved.body);
  EXPECT_EQ(result["created"], 2);
  EXPECT_EQ(result["saved"][0]["name"], "Гречка");
  EXPECT_EQ(result["saved"][0]["data"]["carbs"], 20.5);
  ASSERT_EQ(result["problems"].size(), 4u);
  EXPECT_TRUE(result["problems"][0].get<std::string>().starts_with("Гречка: поля «bogus» у типа food нет (есть: "));
  EXPECT_EQ(result["problems"][1], "#1: нет имени");
  EXPECT_EQ(result["problems"][2], "Хлеб: «carbs» = «много» — не число");
  EXPECT_EQ(result["problems"][3], "Сыр: basis_amount не число");
  EXPECT_EQ(count("SELECT count(*) FROM events"), 0) << "nothing goes into the journal";

  const Json listed = parseJson(send("GET", "/api/v1/items?type=food", Json::object()).body);
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_EQ(parseJson(send("DELETE", "/api/v1/items", {{"type", "food"}, {"name", "греча"}}).body)["deleted"], "Гречка");
  EXPECT_EQ(parseJson(send("DELETE", "/api/v1/items", {{"type", "food"}, {"name", "греча"}}).body)["error"], "«греча» в справочнике нет");
  EXPECT_EQ(parseJson(send("GET", "/api/v1/versions", Json::object()).body)["hypotheses"], Json::array());
}

}  // namespace
}  // namespace velun
