#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/api/api_operations.hpp"
#include "core/common/json_read.hpp"
#include "core/journal/program_create.hpp"
#include "core/storage/prompts.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

class ApiRoutingTest : public ::testing::Test {
 protected:
  ApiAnswer ask(const std::string& method, const std::string& target, const std::string& body = "") {
    return handleApiRequest(*f.repo, ApiRequest{0, method, target, body});
  }
  Json json(const ApiAnswer& answer) { return parseJson(answer.body); }

  RepoFixture f;
};

TEST_F(ApiRoutingTest, TheListAndTheRoutes) {
  for (const char* target : {"/api/v1", "/api/v1/", "/"}) {
    const ApiAnswer list = ask("GET", target);
    EXPECT_EQ(list.status, 200) << target;
    const Json operations = json(list)["operations"];
    ASSERT_EQ(operations.size(), 58u);
    EXPECT_EQ(operations[0]["name"], "profiles");
    EXPECT_EQ(operations[0]["path"], "/api/v1/profiles");
    EXPECT_EQ(operations.back()["name"], "record_events");
    EXPECT_EQ(operations.back()["required"], Json::array({"events"}));
  }
  std::set<std::string> routes;
  for (const ApiOperation& operation : apiOperations()) {
    EXPECT_TRUE(routes.insert(std::string(operation.method) + " " + std::string(operation.path)).second) << operation.name;
    for (std::string_view required : operation.required) {
      const bool described = std::any_of(operation.params.begin(), operation.params.end(),
                                         [&](const ApiParam& param) { return param.name == required; });
      EXPECT_TRUE(described) << operation.name << " does not describe " << required;
    }
  }

  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"POST", "/api/v1", "", 404, "нет маршрута POST /api/v1"},
      {"GET", "/api/v1/nothing?x=1", "", 404, "нет маршрута GET /api/v1/nothing"},
      {"GET", "/api/v1/%72eports", "", 404, "нет маршрута GET /api/v1/%72eports"},
      {"GET", "/api/v1/components", "", 501, "операция «components» в этой версии ещё не работает"},
      {"GET", "/api/v1/report", "", 400, "нужен параметр code"},
      {"GET", "/api/v1/report?code=", "", 400, "нужен параметр code"},
      {"GET", "/api/v1/report", R"({"code": "  "})", 400, "нужен параметр code"},
      {"PUT", "/api/v1/prompt", R"({"code": "x", "body": "y",})", 400, "тело запроса — не JSON: ошибка на байте 27"},
      {"PUT", "/api/v1/prompt", "[1]", 400, "тело запроса — JSON-объект"},
      {"PUT", "/api/v1/prompt", R"({"code": 2e621})", 400, "тело запроса — не JSON: число вне допустимого диапазона"},
      {"GET", "/api/v1/chat", R"({"limit": 1e300})", 200, nullptr},
      {"GET", "/api/v1/prompt?code=%FF", "", 400, "параметр запроса — не UTF-8: code"},
      {"GET", "/api/v1/prompt?code=nothing", "", 404, "промпта «nothing» нет"},
      {"DELETE", "/api/v1/prompt?code=nothing", "", 404, "промпта «nothing» нет"},
      {"DELETE", "/api/v1/prompt?code=chat", "", 400, "основной промпт чата не удаляется — его можно только поправить"},
      {"GET", "/api/v1/types?profile=nobody", "", 404, "профиля «nobody» нет"},
      {"GET", "/api/v1/reports/snapshot?id=abc", "", 404, "снимка нет"},
      {"GET", "/api/v1/report?code=nothing", "", 400, "отчёта «report:nothing» в профиле нет"},
  };
  for (const Case& c : cases) {
    const ApiAnswer answer = ask(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target << " " << answer.body;
    if (c.error) {
      EXPECT_EQ(json(answer)["error"], c.error) << c.method << " " << c.target;
    }
  }
}

// Outside programs and agents read this list to know what they may ask: a change to it is a change of
// what the diary promises them, so it shows here as a diff.
TEST(ApiOperationList, MatchesTheGolden) {
  const std::string path = std::string(VELUN_TESTS_DIR) + "/core/api/golden/operations.json";
  std::ifstream file(path);
  std::stringstream golden;
  golden << file.rdbuf();
  const std::string actual = listApiOperations().dump(2) + "\n";
  if (golden.str() == actual) return;
  std::ofstream(std::filesystem::path(::testing::TempDir()) / "operations.json") << actual;
  std::istringstream want(golden.str()), have(actual);
  std::string wanted_line, line;
  for (int number = 1;; ++number) {
    const bool more_wanted = static_cast<bool>(std::getline(want, wanted_line));
    const bool more_had = static_cast<bool>(std::getline(have, line));
    if (!more_wanted && !more_had) break;
    if (wanted_line != line) {
      ADD_FAILURE() << "line " << number << ": expected\n" << wanted_line << "\ngot\n" << line << "\nthe list now is in "
                    << ::testing::TempDir() << "operations.json";
      return;
    }
    wanted_line.clear();
    line.clear();
  }
}

// Work on the diary is answered on the connection's thread; what waits on a model or the network keeps
// its deadline on a worker.
TEST(ApiAnswersAtOnce, AllButWhatWaitsOnAModelOrTheNetwork) {
  struct Case {
    const char* method;
    const char* target;
    bool at_once;
  };
  for (const Case& c : std::vector<Case>{{"GET", "/api/v1/journal?date=2025-03-05", true},
                                         {"POST", "/api/v1/events", true},
                                         {"GET", "/api/v1", true},
                                         {"GET", "/api/v1/nowhere", true},
                                         {"POST", "/api/v1/chat/pending/parse", false},
                                         {"POST", "/api/v1/web_search", false},
                                         {"GET", "/api/v1/report?name=day", false}}) {
    EXPECT_EQ(apiAnswersAtOnce(ApiRequest{0, c.method, c.target, ""}), c.at_once) << c.method << " " << c.target;
  }
}

TEST_F(ApiRoutingTest, TheProgramOfARequestIsChosenForItAlone) {
  Repository& repo = *f.repo;
  const std::string first = repo.profileId();
  Repository other = repo;
  const std::string second = createProfile(other, ProfileSource::fromTemplate("empty"));
  repo.context().profileId = first;  // the window stays on the first program

  const std::string prefix = second.substr(0, 8);
  const Json types_second = json(ask("GET", "/api/v1/types?profile=" + prefix));
  const Json types_first = json(ask("GET", "/api/v1/types"));
  EXPECT_NE(types_first.size(), types_second.size()) << "another program, other types";
  EXPECT_EQ(repo.profileId(), first) << "the window's program is untouched";
  EXPECT_EQ(json(ask("GET", "/api/v1/types?profile=nobody", R"({"profile": ")" + prefix + R"("})")).size(),
            types_second.size())
      << "the body's profile wins over the query's";
  const Json profiles = json(ask("GET", "/api/v1/profiles"));
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_TRUE(profiles[0].contains("description"));
}

TEST_F(ApiRoutingTest, ReportsAndPromptsThroughTheApi) {
  const Json listed = json(ask("GET", "/api/v1/reports"));
  ASSERT_EQ(listed["reports"].size(), 3u) << "the built-ins are seeded on the first look";
  EXPECT_EQ(listed["reports"][0]["blocks"], Json::parse(R"(["day_chart", "meals", "predictions"])"));
  EXPECT_EQ(listed["schema"]["param_kinds"]["date"], "день (период = этот день)");

  const ApiAnswer built = ask("GET", "/api/v1/report?code=day&date=2025-03-04&save=1");
  ASSERT_EQ(built.status, 200) << built.body;
  const Json report = json(built);
  EXPECT_EQ(report["title"], "Сахар и еда · вт, 4 марта");
  EXPECT_FALSE(report.contains("html"));
  ASSERT_TRUE(report["saved"].is_string());
  const Json snapshot = json(ask("GET", "/api/v1/reports/snapshot?id=" + report["saved"].get<std::string>()));
  EXPECT_EQ(snapshot["based_on"], Json::parse(R"({"params": {"date": "вт, 4 марта"}, "via": "api"})"));
  EXPECT_EQ(json(ask("GET", "/api/v1/reports/saved?limit=-1")).size(), 1u);
  const Json with_page = json(ask("GET", "/api/v1/report", R"({"code": "report:day", "params": "{\"date\": \"2025-03-03\"}", "html": true})"));
  EXPECT_EQ(with_page["title"], "Сахар и еда · пн, 3 марта");
  EXPECT_TRUE(with_page["html"].get<std::string>().starts_with("<!doctype html>"));

  const std::string broken = R"({"code": "report:x", "body": "{\"title\": \"\", \"blocks\": []}", "reason": "r"})";
  EXPECT_EQ(json(ask("PUT", "/api/v1/prompt", broken))["error"], "определение отчёта не принято: нет title; blocks — непустой массив");
  EXPECT_EQ(json(ask("PUT", "/api/v1/prompt", R"({"code": "chat:ui", "body": "{", "reason": "r"})"))["error"],
            "chat:ui — не JSON: ошибка на байте 2");

  const std::string long_text(300, 'a');
  ASSERT_EQ(ask("PUT", "/api/v1/prompt", Json{{"code", "note"}, {"body", long_text}, {"reason", "первый"}}.dump()).status, 200);
  const ApiAnswer shrunk = ask("PUT", "/api/v1/prompt", Json{{"code", "note"}, {"body", "коротко"}, {"reason", "r"}}.dump());
  EXPECT_EQ(shrunk.status, 409);
  EXPECT_EQ(json(shrunk)["error"], "промпт сокращается с 300 до 7 символов — если намеренно, shrink_ok=true");
  EXPECT_EQ(ask("PUT", "/api/v1/prompt?shrink_ok=1", Json{{"code", "note"}, {"body", "коротко"}, {"reason", "r"}}.dump()).status, 200);
  const Json revisions = json(ask("GET", "/api/v1/prompt?code=note&revisions=true"))["revisions"];
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0]["reason"], "API: r");
  EXPECT_EQ(revisions[0]["chars"], 7);
  EXPECT_EQ(revisions[0]["author"], "ai");
  EXPECT_EQ(json(ask("DELETE", "/api/v1/prompt?code=note"))["deleted"], "note");
}

}  // namespace
}  // namespace velun
