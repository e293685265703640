// The program screen's operations through the operation table, on a running application.
#include <gtest/gtest.h>

#include "core/app/app_core.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/common/errors.hpp"
#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"

namespace velun {
namespace {

using testing::NoDesktop;

// Each test gets a new application on its own directory, changes it through call(), and then reads
// app.state() to see what the page would be shown.
class ProgramOps : public ::testing::Test {
 protected:
  void SetUp() override { app.start(); }

  Json call(std::string_view name, const Json& args = Json::object()) { return testing::callRpc(app, platform, name, args); }

  // Returns the words of the refusal, so the tests can compare the whole message and not just the
  // fact that a call failed.
  std::string refusal(std::string_view name, const Json& args) { return testing::rpcRefusal(app, platform, name, args); }

  // The type as the page's state has it.
  Json stateType(const char* code) {
    for (const Json& type : app.state().get("types")) {
      if (type["code"] == code) return type;
    }
    // An unknown code gives an empty object, from which typeIdOf() reads an empty id instead of
    // throwing.
    return Json::object();
  }

  std::string typeIdOf(const char* code) { return stateType(code).value("id", ""); }

  testing::TempDir dir;
  // Members are built in the order they are declared and destroyed in reverse, so the directory
  // has to stand before the application that lives in it.
  AppCore app{{.dataDir = dir.path()}};
  NoDesktop platform;
};

TEST_F(ProgramOps, ANewProgramFromATemplateBecomesCurrentAndTheViewsAreRecreated) {
  // Taken before the change, because the check is relative: one createProgram raises the number by
  // exactly one.
  const Json epoch = app.state().get("epoch");
  (void)call("createProgram", {{"template", "weight"}});
  EXPECT_EQ(app.state().get("profile")["name"], "Программа похудеть");
  EXPECT_EQ(app.state().get("epoch"), epoch.get<int>() + 1);
  std::vector<std::string> codes;
  const Json editor = call("typesEditor");
  for (const Json& type : editor["types"]) codes.push_back(type["code"]);
  // The vectors are compared element by element, so the order of the types matters as much as the
  // set.
  EXPECT_EQ(codes, (std::vector<std::string>{"weight", "food", "strength", "cardio", "sleep", "hunger"}));
  EXPECT_EQ(refusal("createProgram", {{"template", "import"}}), "шаблона import нет");

  // Deleting the current one of two goes back to the other.
  const Json overview = call("programsOverview");
  // Two programs exist at this point, so deletion is allowed; once one is left, canDelete turns
  // false.
  EXPECT_TRUE(overview["canDelete"]);
  EXPECT_EQ(overview["confirmDelete"],
            "Удалить программу «Программа похудеть»? Записи журнала останутся в базе, но видны не будут.");
  (void)call("deleteProgram", {{"id", app.state().get("profile")["id"]}});
  EXPECT_EQ(app.state().get("profile")["name"], "Диабет 2 типа");
  EXPECT_FALSE(call("programsOverview")["canDelete"]);
}

TEST_F(ProgramOps, RenamingShowsInTheStateWithoutRecreatingTheViews) {
  const Json epoch = app.state().get("epoch");
  // A blank name is not an error and is not stored: the answer carries the name that was there
  // before.
  EXPECT_EQ(call("updateProgram", {{"name", " "}})["name"], "Диабет 2 типа");
  (void)call("updateProgram", {{"name", "Мой диабет"}});
  EXPECT_EQ(app.state().get("profile")["name"], "Мой диабет");
  // The name stands in the state twice, in the current profile and in the list of profiles, and a
  // rename has to reach both.
  EXPECT_EQ(app.state().get("profiles")[0]["name"], "Мой диабет");
  // Creating a program raises this number, while a rename must leave it alone.
  EXPECT_EQ(app.state().get("epoch"), epoch);
}

TEST_F(ProgramOps, TypeEditsReachTheStateAndRefusalsChangeNothing) {
  const std::string sleep = typeIdOf("sleep");
  // This call fails on the Cyrillic code and the next one on the absent field object; the size
  // check after them shows that neither added a field.
  EXPECT_EQ(refusal("addTypeField", {{"type_id", sleep}, {"field", {{"code", "Глубина"}, {"name", "Глубина"}, {"kind", "int"}}}}),
            "код поля — латиница, snake_case");
  EXPECT_EQ(refusal("addTypeField", {{"type_id", sleep}}), "нет параметра field");
  EXPECT_EQ(stateType("sleep")["fields"].size(), 1u);
  (void)call("addTypeField", {{"type_id", sleep}, {"field", {{"code", "depth"}, {"name", "Глубина"}, {"kind", "int"}}}});
  EXPECT_EQ(stateType("sleep")["fields"].size(), 2u);
  (void)call("updateType", {{"id", sleep}, {"changes", {{"in_filter", false}}}});
  // The change is sent as a boolean, but the state holds a number. Json does not treat false and 0
  // as equal, so the expected value has to be written as 0.
  EXPECT_EQ(stateType("sleep")["in_filter"], 0);
}

TEST_F(ProgramOps, DictionaryItemsAndMeasuresBumpTheDataRevision) {
  const std::string food = typeIdOf("food");
  const Json rev = app.state().get("dataRev");
  const Json item = call("saveItem", {{"form",
                                       {{"type_id", food},
                                        {"name", "Кола"},
                                        {"basis_amount", "100"},
                                        {"basis_unit", "мл"},
                                        {"portion_name", "банка"},
                                        {"portion_amount", "330"},
                                        {"data", {{"carbs", "10,6"}}}}}});
  // One saved item counts as one change of the data, whatever number of fields the form carries.
  EXPECT_EQ(app.state().get("dataRev"), rev.get<int>() + 1);
  // The query is lower case and is a part of the name, yet it has to find «Кола».
  const Json found = call("dictionaryItems", {{"type_id", food}, {"query", "кол"}});
  ASSERT_EQ(found.size(), 1u);
  // The form sends just the code carbs with 10,6; its name and the unit «г» are filled in when the
  // line is built, followed by the portion of 330 мл.
  EXPECT_EQ(found[0]["line"], "на 100 мл: углеводы 10,6 г · банка 330 мл");
  EXPECT_EQ(call("openDictionaryItem", {{"id", item["id"]}})["type_id"], food);

  EXPECT_EQ(refusal("saveMeasure", {{"name", "кружка"}, {"amount", "0"}, {"unit", "мл"}}),
            "объём меры — положительное число");
  // The refused zero amount left nothing behind, so the chip below counts 1 after the one good
  // save.
  EXPECT_TRUE(call("measures").empty());
  (void)call("saveMeasure", {{"name", "кружка"}, {"amount", "300"}, {"unit", "мл"}});
  EXPECT_EQ(call("dictionaryChips")["measures"]["label"], "Меры 1");
}

TEST_F(ProgramOps, SavedChatPresetsReachTheChatAndARefusalLeavesItAsItWas) {
  const Json rev = app.state().get("dataRev");
  const Json command = {{"name", "/чай"}, {"kind", "send"}, {"desc", "Чай"}, {"text", "Выпил чай"}};
  // The message numbers commands from 1, so the element at index 0 is «Команда 1».
  EXPECT_EQ(refusal("saveChatPresets", {{"commands", Json::array({{{"name", "чай"}, {"kind", "run"}, {"text", "x"}}})}}),
            "Команда 1: вид — «вставить» или «отправить»");
  EXPECT_EQ(app.state().get("dataRev"), rev);

  const Json saved = call("saveChatPresets", {{"placeholder", "Чай, сон"}, {"commands", Json::array({command})}});
  // The leading slash is dropped on saving: «/чай» is kept as «чай», and chatPresets later gives
  // back the same form.
  EXPECT_EQ(saved["commands"][0]["name"], "чай");
  EXPECT_EQ(call("chatPresets"), saved);
  EXPECT_EQ(app.state().get("dataRev"), rev.get<int>() + 1);
  const Json chat = call("chatView");
  // The hint about «/» is joined to the stored placeholder when the chat is shown; in the same
  // answer desc comes out as description.
  EXPECT_EQ(chat["placeholder"], "Чай, сон «/» — команды");
  EXPECT_EQ(chat["commands"][0], Json({{"name", "чай"}, {"description", "Чай"}, {"kind", "send"}, {"text", "Выпил чай"}}));
}

TEST_F(ProgramOps, ExportThenImportMakesTheCopyCurrent) {
  (void)call("addProgramRule", {{"text", "прогноз ставить до замера"}});
  // The rule is added before this export, since the text holds the program as it is now and the
  // last check looks for that rule in the copy.
  const Json preview = call("exportProgram", {{"goals", false}, {"quick", false}});
  const std::string text = preview["text"];
  EXPECT_EQ(refusal("importProgram", {{"text", "не JSON"}}), "это не JSON");
  (void)call("importProgram", {{"text", text}});
  // The original keeps its name, so the copy gets «(2)». With no switch argument the import makes
  // the copy current.
  EXPECT_EQ(app.state().get("profile")["name"], "Диабет 2 типа (2)");
  EXPECT_EQ(app.state().get("profiles").size(), 2u);
  EXPECT_EQ(call("programRules")[0]["text"], "прогноз ставить до замера");
}

TEST_F(ProgramOps, AnImportIsAskedAboutAndCanLeaveTheProgramInUse) {
  const std::string text = call("exportProgram", {{"goals", false}, {"quick", false}})["text"];
  EXPECT_EQ(refusal("importProgramQuestion", {{"text", R"({"format": "нечто"})"}, {"source", "file"}}),
            "это не файл профиля ИИ-велунора");
  // The question already names the copy as the import would, and its wording follows source: «из
  // файла» or «из текста».
  EXPECT_EQ(call("importProgramQuestion", {{"text", text}, {"source", "file"}}),
            Json({{"name", "Диабет 2 типа (2)"}, {"question", "Создать программу «Диабет 2 типа (2)» из файла и перейти на неё?"}}));
  EXPECT_EQ(call("importProgramQuestion", {{"text", text}, {"source", "text"}})["question"],
            "Создать программу «Диабет 2 типа (2)» из текста и перейти на неё?");
  EXPECT_EQ(app.state().get("profiles").size(), 1u) << "asking writes nothing";

  const Json epoch = app.state().get("epoch");
  // With switch set to false the program is created and listed, but the current one and the epoch
  // stay as they were.
  const Json stayed = call("importProgram", {{"text", text}, {"switch", false}});
  EXPECT_EQ(stayed["note"],
            "Программа «Диабет 2 типа (2)» создана. Открыта прежняя; перейти на новую — «Перейти» в списке выше.");
  EXPECT_EQ(app.state().get("profile")["name"], "Диабет 2 типа");
  EXPECT_EQ(app.state().get("profiles").size(), 2u) << "the list shows the new one";
  EXPECT_EQ(app.state().get("epoch"), epoch) << "the screen is not re-created";
  // Reading everything again from the store tells a choice that was really kept from one that
  // merely looks right in memory.
  app.refreshFromStore();
  EXPECT_EQ(app.state().get("profile")["name"], "Диабет 2 типа") << "the stored choice stayed too";

  (void)call("importProgram", {{"text", text}, {"switch", true}});
  // «(2)» was taken by the import above, so this copy of the same text becomes «(3)».
  EXPECT_EQ(app.state().get("profile")["name"], "Диабет 2 типа (3)");
}

}  // namespace
}  // namespace velun
