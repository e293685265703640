#include <gtest/gtest.h>

#include <algorithm>

#include "site/site_fixture.hpp"

namespace velun::testing {
namespace {

using SiteHttp = SiteTest;
VELUN_ON_EVERY_RELAY_STORE(SiteHttp);

TEST_P(SiteHttp, AnswersPreflightsAndLetsEveryAnswerCrossOrigins) {
  HttpRequest preflight{"OPTIONS", site->url() + "/?a=push"};
  preflight.headers = {{"Origin", "http://127.0.0.1:5173"},
                       {"Access-Control-Request-Method", "POST"},
                       {"Access-Control-Request-Headers", "content-type,x-group,x-device,x-ts,x-sig,x-auth-key"}};
  const HttpResponse answer = HttpClient().fetch(preflight);
  EXPECT_EQ(answer.status, 204);
  EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "*");
  EXPECT_NE(answer.header("Access-Control-Allow-Methods").find("POST"), std::string::npos);
  for (const char* header : {"Content-Type", "X-Group", "X-Device", "X-Ts", "X-Sig", "X-Auth-Key"}) {
    EXPECT_NE(answer.header("Access-Control-Allow-Headers").find(header), std::string::npos) << header;
  }

  const TestGroup group = TestGroup::make();
  const HttpResponse refused = call(group, {.action = "pull", .body = pullBody(0, 1)});
  const HttpResponse accepted = call(group, {.action = "push", .body = pushBody({}), .registering = true});
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(accepted.status, 200);
  for (const auto* reply : {&refused, &accepted}) EXPECT_EQ(reply->header("Access-Control-Allow-Origin"), "*");
}

TEST_P(SiteHttp, RefusesBadInputNamingTheFieldAndKeepsNothing) {
  const TestGroup group = registered();
  const std::string good = blobOfChars(8);
  const auto header_set = [](const char* name, std::string value) {
    return [name, value](std::vector<HttpHeader>& headers) {
      std::erase_if(headers, [&](const HttpHeader& header) { return header.name == name; });
      if (!value.empty()) headers.push_back({name, value});
    };
  };
  struct Case {
    const char* what;
    RelayCall call;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"body not JSON", {.action = "push", .body = "{items:"}, 400, "тело запроса"},
      {"body a list", {.action = "push", .body = "[]"}, 400, "тело запроса"},
      {"body nested too deep", {.action = "push", .body = std::string(100, '[') + std::string(100, ']')}, 400, "вложенность"},
      {"no items", {.action = "push", .body = "{}"}, 400, "items"},
      {"an item not an object",
       {.action = "push", .body = R"({"items": [{"id": "events:1", "blob": ")" + good + R"("}, 5]})"}, 400, "items[1]"},
      {"an item without id", {.action = "push", .body = R"({"items": [{"blob": ")" + good + R"("}]})"}, 400, "items[0].id"},
      {"a blob that is not base64, after a good one",
       {.action = "push", .body = pushBody({good, "не base64"})}, 400, "items[1].blob"},
      {"a negative cursor", {.action = "pull", .body = R"({"after": -1, "limit": 5})"}, 400, "after"},
      {"a cursor as text", {.action = "pull", .body = R"({"after": "0", "limit": 5})"}, 400, "after"},
      {"no limit", {.action = "pull", .body = R"({"after": 0})"}, 400, "limit"},
      {"no device", {.action = "push", .body = pushBody({good}), .tweak = header_set("X-Device", "")}, 400, "X-Device"},
      {"a group id with a space", {.action = "push", .body = pushBody({good}), .tweak = header_set("X-Group", "a b")},
       400, "X-Group"},
      {"a key that is not hex", {.action = "push", .body = pushBody({good}), .tweak = header_set("X-Auth-Key", "zz")},
       400, "X-Auth-Key"},
      {"an unknown action", {.action = "drop", .body = "{}"}, 404, "drop"},
  };
  for (const auto& c : cases) {
    const HttpResponse answer = call(group, c.call);
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
    EXPECT_NE(errorOf(answer).find(c.says), std::string::npos) << c.what << ": " << answer.body;
  }
  EXPECT_EQ(pullAll(group), Json::array()) << "no refused push kept anything";
}

TEST_P(SiteHttp, TakesTheLargestAttachmentAndRefusesABodyAboveTheLimit) {
  const TestGroup group = registered();
  // A 15 MB attachment grows to about 28 MB of blob text; a little more is pushed.
  const std::string attachment = blobOfChars(30 * 1024 * 1024);
  push(group, {attachment});
  const Json page = pull(group, 0, 500);
  ASSERT_EQ(page["items"].size(), 1u);
  EXPECT_TRUE(page["items"][0]["blob"] == attachment) << "came back whole";

  HttpRequest oversized{"POST", site->url() + "/?a=push"};
  oversized.body.assign(64 * 1024 * 1024 + 1, ' ');
  const HttpResponse refused = HttpClient().fetch(oversized);
  EXPECT_EQ(refused.status, 413);
  EXPECT_NE(errorOf(refused).find("64 МБ"), std::string::npos) << refused.body;
  EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), "*");
}

}  // namespace
}  // namespace velun::testing
