// Every operation of the page, fed what a hostile or broken page could send: each is refused with a
// Russian text, nothing in the diary changes, and the process lives to answer the next call.
#include <gtest/gtest.h>

#include <string>

#include "core/app/app_core.hpp"
#include "core/app/rpc_dispatch.hpp"
#include "support/diary_digest.hpp"
#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

using testing::diaryDigest;

bool hasCyrillic(const std::string& text) { return text.find("\xD0") != std::string::npos || text.find("\xD1") != std::string::npos; }

// A well-formed value of each kind, so that only the argument under test is wrong.
Json plausible(ArgKind kind) {
  switch (kind) {
    case ArgKind::Bool: return false;
    case ArgKind::Int:
    case ArgKind::Number: return 1;
    case ArgKind::Object: return Json::object();
    case ArgKind::Array: return Json::array();
    case ArgKind::Id: return "0000";
    default: return "x";
  }
}

Json wrongKind(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
    case ArgKind::Id: return Json::array({1});
    case ArgKind::Bool: return "yes";
    case ArgKind::Int: return 1.5;
    default: return "x";
  }
}

Json requiredArgs(const RpcOperation& op) {
  Json args = Json::object();
  for (const ArgDecl& decl : op.args) {
    if (decl.required) args[std::string(decl.name)] = plausible(decl.kind);
  }
  return args;
}

// A text wider than any argument may be, where the argument's kind can hold one.
Json wide(ArgKind kind, const std::string& huge) {
  switch (kind) {
    case ArgKind::Object: return Json{{"x", huge}};
    case ArgKind::Array: return Json::array({huge});
    case ArgKind::Text:
    case ArgKind::Id:
    case ArgKind::Any: return huge;
    default: return nullptr;
  }
}

class HostileArgs : public ::testing::Test {
 protected:
  void SetUp() override {
    // An export that got through would land here rather than in the real Downloads.
    setenv("VELUNOR_DOWNLOADS", (dir.path() / "downloads").c_str(), 1);
    app.start();
  }
  void TearDown() override { unsetenv("VELUNOR_DOWNLOADS"); }

  RpcAnswer call(std::string_view name, const std::string& body) {
    RpcContext context{app, platform};
    return callRpc(context, name, body);
  }

  // Refused with a 4xx and a Russian text that names `name` when given; the diary as it was.
  void expectRefused(const std::string& op, const std::string& body, const std::string& what, const std::string& name = "") {
    const std::string before = diaryDigest(app.repo().db());
    const RpcAnswer answer = call(op, body);
    EXPECT_GE(answer.status, 400) << op << ": " << what;
    EXPECT_LT(answer.status, 500) << op << ": " << what << " " << answer.body.substr(0, 300);
    const Json parsed = Json::parse(answer.body, nullptr, false);
    ASSERT_TRUE(parsed.is_object() && parsed["error"].is_string()) << op << ": " << what << " " << answer.body.substr(0, 300);
    const std::string error = parsed["error"];
    EXPECT_TRUE(hasCyrillic(error)) << op << ": " << what << " " << error;
    if (!name.empty()) {
      EXPECT_NE(error.find(name), std::string::npos) << op << ": " << what << " " << error;
    }
    EXPECT_EQ(diaryDigest(app.repo().db()), before) << op << ": " << what;
  }

  testing::ScopedTimeZone zone{testing::kMoscow};
  testing::TempDir dir;
  AppCore app{{.dataDir = dir.path()}};
  testing::NoDesktop platform;
};

TEST_F(HostileArgs, EveryOperationRefusesDeepWideAndMistypedArgumentsAndChangesNothing) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string huge(10 * 1024 * 1024, 'x');
  for (const RpcOperation& op : rpcOperations()) {
    const std::string name(op.name);
    expectRefused(name, "{\"a\":" + deep + "}", "deep body");
    expectRefused(name, "[]", "not an object");
    expectRefused(name, "{\"a\":", "not JSON");
    for (const ArgDecl& decl : op.args) {
      const std::string key(decl.name);
      Json args = requiredArgs(op);
      args[key] = wrongKind(decl.kind);
      if (decl.kind != ArgKind::Any) expectRefused(name, args.dump(), "wrong kind of " + key, key);
      if (Json value = wide(decl.kind, huge); !value.is_null()) {
        args[key] = value;
        // Arguments that may carry files take 10 MB; what reads them refuses in words of its own.
        expectRefused(name, args.dump(), "10 MB in " + key, decl.maxChars < huge.size() ? key : "");
      }
    }
  }
  // Still answering.
  EXPECT_EQ(call("appState", "{}").status, 200);
}

TEST_F(HostileArgs, IdsCutInsideALetterComeBackAsReadableText) {
  // An ASCII digit first: the first 8 bytes then end in the middle of a Cyrillic letter.
  const std::string id = "1жжжжжжжжжж";
  for (const RpcOperation& op : rpcOperations()) {
    for (const ArgDecl& decl : op.args) {
      if (decl.kind != ArgKind::Id) continue;
      Json args = requiredArgs(op);
      args[std::string(decl.name)] = id;
      expectRefused(std::string(op.name), args.dump(), "cut id in " + std::string(decl.name));
    }
  }
}

TEST_F(HostileArgs, StoredTextsKeepTheirLimitsAndARefusedButtonLeavesThePersonAlone) {
  expectRefused("addType", Json{{"code", std::string(100, 'a')}, {"name", "Пульс"}}.dump(), "a long code",
                "«Код типа» длиннее 64 знаков");
  expectRefused("addProgramRule", Json{{"text", std::string(5000, 'a')}}.dump(), "a long rule",
                "«Правило» длиннее 1000 знаков");
  // No label: the person record is not even re-saved (it would get a new stamp and go to every device).
  expectRefused("addQuickButton", Json{{"button", {{"label", " "}, {"events", {{{"type", "glucose"}}}}}}}.dump(),
                "a button without a label");
  expectRefused("addQuickButton",
                Json{{"button", {{"label", std::string(201, 'a')}, {"events", {{{"type", "glucose"}}}}}}}.dump(),
                "a long label", "«Название кнопки» длиннее 200 знаков");
  EXPECT_EQ(call("setQuickIcons", R"({"on": true})").status, 200);
  const std::string before = diaryDigest(app.repo().db());
  EXPECT_EQ(call("setQuickIcons", R"({"on": true})").status, 200);
  EXPECT_EQ(diaryDigest(app.repo().db()), before) << "saving what is stored writes nothing";
}

}  // namespace
}  // namespace velun
