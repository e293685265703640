// Values that cannot be true are refused by every writer that accepts them: the journal's form, the
// assistant's tools, the local API and the settings screens. Nothing is written then.
#include <gtest/gtest.h>

#include "core/api/api_operations.hpp"
#include "core/assistant/tools/tool_dispatch.hpp"
#include "core/common/json_read.hpp"
#include "core/common/time.hpp"
#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

class ImpossibleValues : public ::testing::Test {
 protected:
  void SetUp() override { app.start(); }
  void TearDown() override { app.stop(); }

  Json call(std::string_view name, const Json& args) { return testing::callRpc(app, platform, name, args); }
  std::string refusal(std::string_view name, const Json& args) { return testing::rpcRefusal(app, platform, name, args); }

  ToolResult tool(const char* name, const Json& args, std::string words) {
    Repository repo = app.repo();
    ToolContext context{repo, std::move(words), "", clock.now(), {}, std::nullopt, {}, 0, false, false, {}};
    ToolCall call;
    call.id = "call-1";
    call.name = name;
    call.args = args;
    return dispatchToolCall(call, context).result;
  }

  ApiAnswer api(const char* method, const char* target, const Json& body) {
    return handleApiRequest(app.repo(), ApiRequest{0, method, target, body.dump()});
  }

  long long count(const char* sql) { return app.repo().db().scalar(sql).get<long long>(); }

  testing::ScopedTimeZone zone{testing::kMoscow};
  FixedClock clock{*parseIsoTime("2025-03-05T09:00:00+03:00")};
  testing::TempDir dir;
  AppCore app{{.dataDir = dir.path(), .clock = &clock}};
  testing::NoDesktop platform;
};

// A reading of zero or below is no reading: the form refuses it even after "Точно?", and so do the
// assistant's record and correction and the local API. A positive one goes through each of them.
TEST_F(ImpossibleValues, AGlucoseOfZeroOrBelowIsRefusedByEveryWriter) {
  const std::string kept = call("addJournalRecord", {{"record", {{"type", "glucose"}, {"at", "08:00"},
                                                                  {"fields", {{"value", "6,1"}}}}}})["id"];
  struct Case {
    const char* value;
    bool written;
  } cases[] = {{"-5", false}, {"0", false}, {"0,0", false}, {"5,4", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const long long before = count("SELECT count(*) FROM events WHERE deleted = 0");
    const std::string impossible = std::string("Глюкоза: ") + c.value + " — такого замера не бывает, нужно больше 0";
    const Json hand = {{"type", "glucose"}, {"at", "08:30"}, {"fields", {{"value", c.value}}}};

    // Refused at once, never asked «Точно?», and refused still when the question was answered.
    EXPECT_EQ(refusal("addJournalRecord", {{"record", hand}}), c.written ? "" : impossible);
    EXPECT_EQ(refusal("addJournalRecord", {{"record", hand}, {"confirmed", true}}), c.written ? "" : impossible);
    EXPECT_EQ(refusal("correctJournalRecord", {{"id", kept}, {"record", {{"fields", {{"value", c.value}}}}},
                                               {"confirmed", true}}),
              c.written ? "" : impossible);

    const std::string words = std::string("сахар ") + c.value;
    const ToolResult recorded = tool(
        "record_events", {{"events", {{{"type", "glucose"}, {"fields", {{"value", c.value}}}, {"quote", words}}}}}, words);
    EXPECT_EQ(recorded.failed, !c.written) << recorded.content;
    const std::string latest = app.repo().db().scalar(
        "SELECT id FROM cur_events WHERE type_code = 'glucose' ORDER BY julianday(at) DESC, rowid DESC LIMIT 1");
    const ToolResult fixed = tool(
        "fix_events", {{"fixes", {{{"id", latest.substr(0, 8)}, {"fields", {{"value", c.value}}}, {"quote", words}}}}},
        words);
    if (!c.written) {
      EXPECT_NE(recorded.content.find(std::string("value: ") + c.value + " — такого замера не бывает"), std::string::npos)
          << recorded.content;
      EXPECT_NE(fixed.content.find("такого замера не бывает"), std::string::npos) << fixed.content;
    }

    const ApiAnswer outside = api("POST", "/api/v1/events",
                                  {{"events", {{{"type", "glucose"}, {"fields", {{"value", c.value}}}, {"quote", words}}}},
                                   {"user_text", words}});
    const Json answer = parseJson(outside.body);
    EXPECT_EQ(answer.value("saved", Json::array()).size(), c.written ? 1u : 0u) << outside.body;

    const long long written = count("SELECT count(*) FROM events WHERE deleted = 0") - before;
    // The form adds two and corrects one, the tools add one and correct one, the API adds one.
    EXPECT_EQ(written, c.written ? 6 : 0);
  }
  EXPECT_EQ(count("SELECT count(*) FROM events WHERE value <= 0"), 0);
}

// A Cyrillic code used to become "____", and the next one failed as a repeat of it.
TEST_F(ImpossibleValues, ATypeCodeOutsideLatinIsRefusedByEveryWriter) {
  const std::string latin = "код — латиницей: буквы a–z, цифры и _";
  struct Case {
    const char* code;
    std::string refusal;
  } cases[] = {{"шаги", latin}, {"steps ДНЯ", latin}, {" Steps-Day ", ""}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const long long before = count("SELECT count(*) FROM types");
    // Each writer adds a type of its own: a Latin code that is accepted once would be a repeat the next time.
    auto code = [&](const char* writer) { return c.refusal.empty() ? std::string(writer) + std::to_string(++n) : c.code; };
    const Json fields = Json::array({{{"code", "count"}, {"name", "Сколько"}, {"kind", "int"}}});

    EXPECT_EQ(refusal("addType", {{"code", code("editor")}, {"name", "Шаги"}}), c.refusal);
    EXPECT_EQ(refusal("acceptProposedType", {{"proposal", {{"code", code("card")}, {"name", "Шаги"}, {"fields", fields}}}}),
              c.refusal);
    const ApiAnswer outside =
        api("POST", "/api/v1/types/propose", {{"code", code("api")}, {"name", "Шаги"}, {"fields", fields}});
    EXPECT_EQ(outside.status, c.refusal.empty() ? 200 : 400) << outside.body;
    if (!c.refusal.empty()) {
      EXPECT_EQ(parseJson(outside.body)["error"], c.refusal);
    }
    const ToolResult proposed = tool(
        "propose_type", {{"code", code("tool")}, {"name", "Шаги"}, {"fields", fields}, {"reason", "третий раз"}}, "шаги");
    EXPECT_EQ(proposed.failed, !c.refusal.empty()) << proposed.content;

    EXPECT_EQ(count("SELECT count(*) FROM types") - before, c.refusal.empty() ? 3 : 0);
  }
  EXPECT_EQ(count("SELECT count(*) FROM types WHERE code GLOB '*[^a-z0-9_]*'"), 0);
}

// Outside 1024–65535, or no number at all, the port is refused at its field and nothing is saved; it no
// longer runs quietly on 8765.
TEST_F(ImpossibleValues, AnApiPortOutsideTheRangeIsRefusedAtItsField) {
  const std::string refused = "Порт: нужно целое число от 1024 до 65535";
  struct Case {
    const char* port;
    std::string error;
  } cases[] = {{"99999", refused}, {"abc", refused}, {"80", refused}, {"", refused}, {"8765", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    const Json view = call("saveApiSettings", {{"enabled", false}, {"network", true}, {"port", c.port}});
    EXPECT_EQ(view.value("portError", Json()), c.error.empty() ? Json() : Json(c.error));
    EXPECT_EQ(view["port"], c.port) << "the field keeps what was typed";
    const Repository repo = app.repo();
    EXPECT_EQ(repo.getSetting("api_port", "unset"), c.error.empty() ? c.port : "unset");
    EXPECT_EQ(repo.getSetting("api_network"), c.error.empty() ? "1" : "") << "a refused save changes nothing";
  }

  // A value stored before this rule starts nothing either, and says why.
  app.repo().setSetting("api_port", "abc");
  app.repo().setSetting("api_enabled", "1");
  const Json status = app.api().apply();
  EXPECT_EQ(status, Json({{"error", true}, {"text", "не запустился: " + refused}}));
  EXPECT_EQ(app.api().port(), 0);
  EXPECT_EQ(call("apiSettings", Json::object())["portError"], refused);
}

}  // namespace
}  // namespace velun
