// The declared answers of the bridge: the notation reads, checks and prints as the page's types, and every
// read operation answers in its declared shape on a fresh diary and on one with records and buttons.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/app/app_core.hpp"
#include "core/app/rpc_codegen.hpp"
#include "core/app/rpc_shape.hpp"
#include "core/common/errors.hpp"
#include "core/common/time.hpp"
#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

// Each row parses a shape, checks a value against it and compares the exact words of the mismatch;
// an empty string means that the value fits.
TEST(RpcShapes, TheNotationChecksAnswersAndNamesWhereTheyDepart) {
  // Named shapes are looked up while a value is checked. That is why "Missing" parses without
  // trouble and is reported only in the answer.
  const ShapeNames names = {{"Period", parseShape("'day' | 'week'")},
                            {"Row", parseShape("{ id: string; day: string | null; badge?: { significant: boolean } }")}};
  // The rows fix the rules of the check. Extra keys are allowed, a key marked ? may be absent, and
  // a key without the mark must be present even if its type admits null. A mismatch starts with
  // the path to the value, counting elements from 0, so the second row of a list is [1].id. When
  // no member of a union fits, the message speaks of the first one: "year" against 'day' | 'week'
  // gives expected "day".
  struct Case {
    const char* shape;
    const char* value;
    const char* mismatch;
  } cases[] = {
      {"Row", R"({"id": "a", "day": null, "extra": 1})", ""},
      {"Row", R"({"id": "a"})", "day: missing"},
      {"Row", R"({"id": "a", "day": "пн", "badge": {"significant": 1}})", "badge.significant: expected boolean, got 1"},
      {"Row[]", R"([{"id": "a", "day": null}, {"id": 2, "day": null}])", "[1].id: expected string, got 2"},
      {"{ period: Period }", R"({"period": "week"})", ""},
      {"{ period: Period }", R"({"period": "year"})", "period: expected \"day\", got \"year\""},
      {"1 | -1", "-1", ""},
      {"Record<string, number>", R"({"a": 1, "b": "2"})", "b: expected number, got \"2\""},
      {"(Row & { typeName: string }) | null", R"({"id": "a", "day": null})", "typeName: missing"},
      {"(Row & { typeName: string }) | null", "null", ""},
      {"void", "null", ""},
      {"{ data: unknown; list: Array<{ n: number }> }", R"({"data": [1], "list": [{"n": 1.5}]})", ""},
      {"Missing", "1", "answer: no shape named Missing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shapeMismatch(*parseShape(c.shape), Json::parse(c.value), names), c.mismatch) << c.shape << " ← " << c.value;
  }
  // In order: no colon after a key, a Record whose key is not string, an unclosed quote, a union
  // with nothing after the bar, and a brace left over after a complete shape.
  for (const char* broken : {"{ id string }", "Record<number, string>", "'day", "string | ", "{ a: string } }"}) {
    EXPECT_THROW((void)parseShape(broken), std::invalid_argument) << broken;
  }
}

TEST(RpcShapes, PrintedTypesKeepTheirMeaningAndComments) {
  // Printing settles on one spelling: Array<A | B> turns into (A | B)[], where the brackets keep
  // the union whole, commas between keys become semicolons, and a comment on a key spreads the
  // object over several lines. An object without keys becomes Record<string, never>, because {} in
  // TypeScript accepts nearly any value.
  struct Case {
    const char* shape;
    const char* typescript;
  } cases[] = {
      {"(A & { id: string }) | null", "(A & { id: string }) | null"},
      {"Array<A | B>", "(A | B)[]"},
      {"Array<{ n: number }>", "Array<{ n: number }>"},
      {"{ 'a-b'?: string, c: 'x' | 2 }", "{ 'a-b'?: string; c: 'x' | 2 }"},
      {"{ /** Shown first. */ main: boolean }", "{\n  /** Shown first. */\n  main: boolean\n}"},
      {"{}", "Record<string, never>"},
  };
  for (const Case& c : cases) EXPECT_EQ(shapeTypeScript(*parseShape(c.shape)), c.typescript) << c.shape;
}

// A group the page takes from the generated module must declare every answer, or the page gets `unknown`.
TEST(RpcShapes, GeneratedGroupsDeclareEveryOperationAndEveryNameTheyUse) {
  const ShapeNames names = rpcShapeNames();
  for (const RpcGroup& group : rpcGroups()) {
    // A group without a module is passed over here; the next test is the one that fails on it.
    if (group.module.empty()) continue;
    for (const RpcOperation& op : group.operations) {
      EXPECT_NE(op.result.access, RpcAccess::Undeclared) << op.name;
      // Being declared is not enough: the declaration must also turn into a shape without
      // throwing.
      EXPECT_NO_THROW((void)rpcResultShape(op)) << op.name;
    }
  }
  // A sample of the printed module, so that a generator that returns no page objects does not pass
  // on the checks above.
  EXPECT_NE(rpcTypeScript().find("export const journalRpc = {"), std::string::npos);
}

// A subsystem without a page object would leave the page to wrap its calls by hand again.
TEST(RpcShapes, EverySubsystemHasItsPageObject) {
  for (const RpcGroup& group : rpcGroups()) EXPECT_FALSE(group.module.empty()) << group.source;
}

// The calls made of each read operation; `$record` and `$hypothesis` stand for ids the seeded diary has. A read
// operation with required arguments that is missing here fails the test, so a new one gets its calls.
const std::vector<std::pair<std::string, Json>>& readCalls() {
  // A list of pairs and not a map, since one operation may need several calls: journalView has
  // three, with defaults, with a slice of a week, and with a year filtered by group. The list is
  // built once and shared, so callers work on copies of the arguments.
  static const std::vector<std::pair<std::string, Json>> calls = {
      {"journalView", Json::object()},
      {"journalView", {{"period", "week"}, {"anchor", "2025-03-04"}, {"newestFirst", false}, {"offset", 1}, {"limit", 1}}},
      {"journalView", {{"period", "year"}, {"group", "glucose"}, {"showTest", true}}},
      {"journalCharts", {{"period", "week"}, {"width", 320}}},
      {"journalStep", {{"direction", -1}, {"period", "month"}}},
      {"journalForm", Json::object()},
      {"journalForm", {{"id", "$record"}}},
      {"quickButtonOffer", {{"id", "$record"}}},
      {"hypothesisDetail", {{"id", "$hypothesis"}}},
      {"documentOpen", {{"id", "$document"}}},
      {"documentRevisions", {{"id", "$document"}}},
      {"documentCompare", {{"id", "$document"}, {"revisionId", "$revision"}}},
      {"documentPreview", {{"body", "# Заметка\n\n**жирно** <b>и</b> [ссылка](javascript:x)"}}},
      {"documentPrint", {{"id", "$document"}, {"body", "# Заметка\n\nтекст"}}},
      {"reportPage", {{"code", "$report"}}},
      {"reportPage", {{"code", "$report"}, {"params", {{"day", "2025-03-04"}}}, {"width", 600}}},
      {"reportEditor", {{"code", "$report"}}},
      {"reportEditorCheck", {{"code", "$report"}, {"form", "$reportForm"}}},
      {"reportEditorParse", {{"text", "{\"title\": \"День\"}"}}},
      {"reportEditorParse", {{"text", "не JSON"}}},
      {"chatDraft", {{"program", "$program"}}},
      {"chatView", {{"showTest", true}}},
      {"dictionaryItems", {{"type_id", "$type"}}},
      {"dictionaryItems", {{"type_id", "$type"}, {"query", "греч"}}},
      {"itemsOfType", {{"type_id", "$type"}}},
      {"itemEditor", {{"type_id", "$type"}}},
      {"itemEditor", {{"type_id", "$type"}, {"id", "$item"}}},
      {"openDictionaryItem", {{"id", "$item"}}},
      {"similarItems", {{"type_id", "$type"}, {"query", "Гречка"}}},
      {"exportProgram", {{"goals", true}, {"quick", true}}},
      {"importProgramQuestion", {{"text", "$export"}, {"source", "file"}}},
      {"routeLink", {{"address", "Ленина, 1"}, {"city", "Тверь"}, {"travel", "pd"}}},
  };
  return calls;
}

// Runs every read operation twice over, in one test on a fresh diary and in another after seed().
// Both go through expectShapes(), which takes the arguments from readCalls() and swaps the $ names
// for what ids holds at that moment.
class RpcReadShapes : public ::testing::Test {
 protected:
  // Voice input is on as the desktop turns it on, so its settings are read too.
  void SetUp() override {
    app.start();
    app.state().update({{"voiceInput", true}});
  }

  Json call(std::string_view name, const Json& args = Json::object()) { return testing::callRpc(app, platform, name, args); }

  // Fills the diary through the same operations the page uses and replaces the placeholders in ids
  // with real values. The order matters: an id must be stored before a later call uses it, as with
  // $program before the chat draft and $type before the item.
  void seed() {
    // Both times lie before the fixed clock's 09:00 on 5 March, on two different days. The second
    // record overwrites $record, so the later one is what the calls open.
    for (const char* at : {"2025-03-04T22:10", "2025-03-05T07:30"}) {
      const Json saved = call("addJournalRecord", {{"record", {{"type", "glucose"}, {"at", at}, {"fields", {{"value", "6,2"}}}}}});
      ids["$record"] = saved["id"];
    }
    const Json events = Json::array({{{"type", "glucose"}, {"data", {{"value", 5}}}}});
    const Json button = call("addQuickButton", {{"button", {{"label", "Метформин"}, {"icon", "💊"}, {"events", events}}}});
    (void)call("pressQuickButton", {{"id", button["id"]}, {"press", "press-1"}});
    ids["$hypothesis"] = call("addHypothesis", {{"title", "Ужин поздно — сахар утром выше"}})["id"];
    (void)call("pinHypothesis", {{"id", ids["$hypothesis"]}, {"pinned", true}});
    (void)call("addPersonalRule", {{"text", "Не предлагать сладкое"}});
    ids["$document"] = call("documentCreate", {{"role", "note"}})["id"];
    (void)call("documentSave", {{"id", ids["$document"]}, {"body", "# Заметка\n\nпервая правка"}});
    (void)call("saveDocumentDraft", {{"id", ids["$document"]}, {"body", "# Заметка\n\nне сохранено"}});
    // Read after documentCreate and documentSave, so that the list holds a revision to compare
    // with.
    ids["$revision"] = call("documentRevisions", {{"id", ids["$document"]}}).back()["id"];
    (void)call("reportsOverview");
    ids["$program"] = call("appState")["profile"]["id"];
    (void)call("saveChatDraft", {{"program", ids["$program"]}, {"text", "не отправлено"}});
    (void)call("deferChatReply", {{"text", "Поел гречку"}});
    ids["$type"] = call("dictionaryChips")["chips"][0]["type_id"];
    // The editor's own form, filled with the given name, is sent back as it came; the item
    // therefore needs no knowledge here of which fields the first dictionary type has.
    Json item = call("itemEditor", {{"type_id", ids["$type"]}, {"name", "Гречка"}})["form"];
    ids["$item"] = call("saveItem", {{"form", item}})["id"];
    ids["$export"] = call("exportProgram", Json::object())["text"];
    // The whole form is stored under the name, so a placeholder may become an object and not just
    // a string.
    ids["$reportForm"] = call("reportEditor", {{"code", "report:day"}})["form"];
  }

  // Takes the arguments by value, as the originals belong to the static list in readCalls().
  Json withIds(Json args) const {
    for (auto& item : args.items()) {
      // Looks at the top level alone, and a string must match a name in full. A $ name nested in
      // params or inside a longer text would go out unchanged.
      if (item.value().is_string() && ids.contains(item.value().get<std::string>())) item.value() = ids.at(item.value().get<std::string>());
    }
    return args;
  }

  // Every read operation's answer against its shape; on a fresh diary a call naming an id may be refused.
  void expectShapes(bool seeded) {
    const ShapeNames names = rpcShapeNames();
    for (const RpcOperation& op : rpcOperations()) {
      // Operations that write, and those with no declared answer, are left out, so the walk does
      // not change what later reads see through them.
      if (op.result.access != RpcAccess::Read) continue;
      std::vector<Json> argsList;
      for (const auto& [name, args] : readCalls()) {
        if (name == op.name) argsList.push_back(args);
      }
      // An operation whose arguments are all optional may stay out of readCalls(); it is then
      // called once with an empty object.
      const bool needsArgs = std::any_of(op.args.begin(), op.args.end(), [](const ArgDecl& decl) { return decl.required; });
      if (argsList.empty()) {
        // ASSERT leaves this function at once, so the operations that come later in the table are
        // not checked in that run.
        ASSERT_FALSE(needsArgs) << op.name << " needs calls in readCalls()";
        argsList.push_back(Json::object());
      }
      const ShapePtr shape = rpcResultShape(op);
      for (const Json& args : argsList) {
        // Decided on the arguments before the swap, while the $ names are still in them;
        // afterwards a made-up "0000" could not be told from a real id.
        const bool namesAnId = args.dump().find('$') != std::string::npos;
        Json answer;
        try {
          answer = call(op.name, withIds(args));
        } catch (const UserError& error) {
          // A refusal is accepted in one situation: the call names an id and the diary is fresh.
          // After seed() the ids are real, so any refusal is a failure. An exception of another
          // type is not caught here and fails the test.
          EXPECT_TRUE(namesAnId && !seeded) << op.name << " " << args.dump() << ": " << error.what();
          continue;
        }
        EXPECT_EQ(shapeMismatch(*shape, answer, names), "") << op.name << " " << args.dump() << " → " << answer.dump().substr(0, 400);
      }
    }
  }

  testing::ScopedTimeZone zone{testing::kMoscow};
  // The application gets a pointer to this clock, so the clock is declared before app and outlives
  // it. A fixed time keeps the seeded dates in the same day, week and month on any run.
  FixedClock clock{*parseIsoTime("2025-03-05T09:00:00+03:00")};
  testing::TempDir dir;
  AppCore app{{.dataDir = dir.path(), .clock = &clock}};
  testing::NoDesktop platform;
  // "0000" stands in until seed() puts a real id there. $report is real from the start, because
  // the calls use the code report:day on a fresh diary too.
  std::map<std::string, Json> ids = {{"$record", "0000"}, {"$hypothesis", "0000"}, {"$document", "0000"}, {"$revision", "0000"},
                                    {"$report", "report:day"}, {"$reportForm", "0000"},
                                    {"$program", "0000"}, {"$type", "0000"}, {"$item", "0000"}, {"$export", "0000"}};
};

TEST_F(RpcReadShapes, EveryReadAnswersInItsShapeOnAFreshDiary) { expectShapes(false); }

TEST_F(RpcReadShapes, EveryReadAnswersInItsShapeOnASeededDiary) {
  seed();
  expectShapes(true);
}

}  // namespace
}  // namespace velun
