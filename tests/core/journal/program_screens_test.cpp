// What the program screen reads and writes: dictionary lines and forms, the types editor's cards and
// edits, program settings and the export preview.
#include <gtest/gtest.h>

#include "core/common/errors.hpp"
#include "core/journal/chart_kind.hpp"
#include "core/journal/dictionary_screen.hpp"
#include "core/journal/items.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/program_screen.hpp"
#include "core/journal/rules.hpp"
#include "core/journal/type_proposals.hpp"
#include "core/journal/types.hpp"
#include "core/journal/types_editor.hpp"
#include "core/storage/person.hpp"
#include "core/storage/profiles.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// Reads the types from the repository on each call, so calling it again after an edit shows what
// was stored, not an earlier copy. An unknown code gives an empty Row rather than a failure at
// this point.
Row typeOf(const Repository& repo, const char* code) {
  for (const Row& type : loadTypes(repo, true)) {
    if (type["code"] == code) return type;
  }
  return {};
}

std::string typeId(const Repository& repo, const char* code) { return typeOf(repo, code)["id"].get<std::string>(); }

// The pointer leads into `view`, so the caller keeps the view in a named variable for as long as
// it uses the card. A null result means that no card has this code.
const Json* cardOf(const Json& view, const char* code) {
  for (const Json& card : view["types"]) {
    if (card["code"] == code) return &card;
  }
  return nullptr;
}

// Borrows from `card` in the same way, and so in turn from the view that holds the card.
const Json* fieldCardOf(const Json& card, const char* code) {
  for (const Json& field : card["fields"]) {
    if (field["code"] == code) return &field;
  }
  return nullptr;
}

// Turns a refusal into text that can be compared. An empty result means the action went through,
// so a check against a message also fails when nothing was refused. Only UserError is caught;
// another kind of exception escapes and fails the test.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const UserError& error) {
    return error.what();
  }
  return "";
}

TEST(DictionaryScreen, CompositionLines) {
  RepoFixture f;
  const Row food = typeOf(*f.repo, "food");
  struct Case {
    const char* what;
    Json item;
    const char* line;
  };
  // The first case lists kcal before carbs to show that the line follows the order of the type's
  // fields, not that of the data. It also pins rounding and the decimal comma: 10.55 becomes
  // "10,6" and 42.04 becomes "42". The second case passes the data as JSON text, which has to read
  // the same as an object.
  const Case cases[] = {
      {"basis, fields in type order, a named portion",
       {{"basis_amount", 100}, {"basis_unit", "г"}, {"data", {{"kcal", 42.04}, {"carbs", 10.55}}},
        {"portion_name", "банка"}, {"portion_amount", 330}},
       "на 100 г: углеводы 10,6 г · калории 42 ккал · банка 330 г"},
      {"no basis: one piece; an unnamed portion", {{"data", R"({"carbs": 3})"}, {"portion_amount", 2}},
       "на 1 шт: углеводы 3 г · порция 2"},
      {"no composition", {{"basis_amount", 100}, {"basis_unit", "мл"}, {"data", Json::object()}}, "состав не указан"},
  };
  for (const Case& c : cases) EXPECT_EQ(itemCompositionLine(food, c.item), c.line) << c.what;
}

TEST(DictionaryScreen, TheEditorReadsNumbersAliasesAndThePortion) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string food = typeId(repo, "food");
  // The form holds numbers as text, as a person types them, with stray spaces and an empty alias
  // between two commas.
  const Row saved = saveItemFromEditor(repo, {{"type_id", food},
                                              {"name", "  Кола "},
                                              {"aliases", "кока-кола, , Cola "},
                                              {"basis_amount", "100"},
                                              {"basis_unit", "мл"},
                                              {"portion_name", "банка"},
                                              {"portion_amount", "330"},
                                              {"data", {{"carbs", "10,6"}, {"fat", ""}}}});
  EXPECT_EQ(saved["name"], "Кола");
  // Splitting "кока-кола, , Cola " gives three pieces; the blank one is dropped and the others are
  // trimmed, with their case kept.
  EXPECT_EQ(saved["aliases"], Json({"кока-кола", "Cola"}));
  // "10,6" is read with a decimal comma into the number 10.6. The empty fat field is left out
  // altogether, not stored as zero.
  EXPECT_EQ(saved["data"], Json({{"carbs", 10.6}}));
  // The form names no portion unit; it is taken from the unit of the basis.
  EXPECT_EQ(saved["portion_unit"], "мл");
  EXPECT_EQ(saved["source"], "пользователь");
  EXPECT_EQ(saved["created_by"], "user");

  // Found again by an alias, whatever its case.
  const Json found = dictionaryItems(repo, food, "COLA");
  // An assertion, because the next check indexes the first element.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["line"], "на 100 мл: углеводы 10,6 г · банка 330 мл");

  // Editing without a portion size clears the portion.
  Json form = itemEditorForm(repo, food, saved["id"].get<std::string>())["form"];
  // Stored numbers come back as text with a decimal comma, so the form can be changed and handed
  // straight back to the save.
  EXPECT_EQ(form["data"]["carbs"], "10,6");
  form["portion_amount"] = "";
  form["portion_name"] = "";
  const Row edited = saveItemFromEditor(repo, form);
  EXPECT_TRUE(edited["portion_amount"].is_null());
  EXPECT_TRUE(edited["portion_unit"].is_null());

  EXPECT_EQ(messageOf([&] { (void)saveItemFromEditor(repo, {{"type_id", food}, {"name", "  "}}); }), "у имени пусто");
  // A count of one also shows that the save before it updated the existing item and did not add a
  // second one.
  EXPECT_EQ(dictionaryItems(repo, food, "").size(), 1u) << "a refused form saves nothing";
}

TEST(DictionaryScreen, AnUnreadableNumberIsRefusedByItsLabelAndNothingStoredChanges) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string food = typeId(repo, "food");
  const Row saved = saveItemFromEditor(repo, {{"type_id", food},
                                              {"name", "Кола"},
                                              {"basis_amount", "100"},
                                              {"basis_unit", "мл"},
                                              {"portion_name", "банка"},
                                              {"portion_amount", "330"},
                                              {"data", {{"carbs", "10,6"}}}});
  const std::string id = saved["id"];
  struct Case {
    const char* key;
    Json value;
    const char* error;
  };
  const Case cases[] = {
      {"carbs", "двенадцать", "Углеводы: не понял число «двенадцать»"},
      {"basis_amount", "сто", "Состав на: не понял число «сто»"},
      {"portion_amount", "полбанки", "весит / объём, мл: не понял число «полбанки»"},
  };
  // Each round takes a fresh form and changes the name along with the bad number. If the save
  // wrote fields before it had read all the numbers, "Кола зеро" would show up in the dictionary
  // line.
  for (const Case& c : cases) {
    Json form = itemEditorForm(repo, food, id)["form"];
    form["name"] = "Кола зеро";
    // Composition values sit under "data" in the form, while the basis and the portion are
    // top-level keys.
    if (std::string(c.key) == "carbs") form["data"]["carbs"] = c.value;
    else form[c.key] = c.value;
    EXPECT_EQ(messageOf([&] { (void)saveItemFromEditor(repo, form); }), c.error);
    const Json line = dictionaryItems(repo, food, "");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0]["name"], "Кола") << c.key;
    EXPECT_EQ(line[0]["line"], "на 100 мл: углеводы 10,6 г · банка 330 мл") << c.key;
  }
  // Setting the portion on its own, outside the editor, refuses with the same label, which
  // includes the item's unit.
  EXPECT_EQ(messageOf([&] { setDictionaryItemPortion(repo, id, {{"portion_amount", "много"}}); }),
            "весит / объём, мл: не понял число «много»");
}

TEST(DictionaryScreen, ANewItemStartsFromTheSearchTextAndTheTypesInputs) {
  RepoFixture f;
  auto& repo = *f.repo;
  // An empty item id asks for a form for a new item; the search text becomes its name, trimmed.
  const Json food = itemEditorForm(repo, typeId(repo, "food"), "", " гречка ");
  EXPECT_EQ(food["form"]["name"], "гречка");
  EXPECT_EQ(food["form"]["basis_amount"], "100");
  EXPECT_EQ(food["form"]["basis_unit"], "г");
  EXPECT_EQ(food["fields"][0], Json({{"code", "carbs"}, {"label", "Углеводы, г"}}));
  EXPECT_EQ(food["portionLabels"]["мл"], "весит / объём, мл");
  // A type without a composition gets no default unit, unlike food, which starts from 100 г.
  const Json med = itemEditorForm(repo, typeId(repo, "med"), "", "Метформин");
  EXPECT_FALSE(med["composed"]);
  EXPECT_EQ(med["form"]["basis_unit"], "");
}

TEST(DictionaryScreen, MeasureForm) {
  RepoFixture f;
  auto& repo = *f.repo;
  struct Case {
    Json form;
    const char* error;
  };
  // "0" is a readable number and is refused for its range, whereas "пол-литра" is refused as
  // unreadable under the label of its input. Litres are refused too: the unit has to be г or мл.
  const Case cases[] = {
      {{{"name", "кружка"}, {"amount", "0"}, {"unit", "мл"}}, "объём меры — положительное число"},
      {{{"name", "кружка"}, {"amount", "пол-литра"}, {"unit", "мл"}}, "Объём / вес: не понял число «пол-литра»"},
      {{{"name", "кружка"}, {"amount", "300"}, {"unit", "л"}}, "единица меры — г или мл"},
      {{{"name", " "}, {"amount", "300"}, {"unit", "мл"}}, "у меры нет имени"},
  };
  for (const Case& c : cases) EXPECT_EQ(messageOf([&] { (void)saveMeasureFromForm(repo, c.form); }), c.error);
  // None of the four refused forms left a measure behind.
  EXPECT_TRUE(listMeasures(repo).empty());

  (void)saveMeasureFromForm(repo, {{"name", "Кружка "}, {"amount", "300,5"}, {"unit", "мл"}, {"note", "на глаз"}});
  const Json rows = measureRows(repo);
  ASSERT_EQ(rows.size(), 1u);
  // The amount goes in as "300,5" and comes out the same way, both in the line and in the form for
  // editing.
  EXPECT_EQ(rows[0]["line"], "300,5 мл · на глаз");
  EXPECT_EQ(rows[0]["tag"], "не выверено");
  EXPECT_EQ(rows[0]["form"]["amount"], "300,5");
}

TEST(TypesEditor, AutoChartKinds) {
  RepoFixture f;
  const std::pair<const char*, const char*> cases[] = {
      {"glucose", "band"},  // a normal band
      {"food", "bars"},     // adds up per day
      {"med", "marks"},     // the main field is text
      {"weight", "line"},
  };
  for (const auto& [code, kind] : cases) EXPECT_EQ(autoChartKind(typeOf(*f.repo, code)), kind) << code;
  // The first choice is the automatic one, and its label names the kind it would pick for this
  // type, here the band.
  EXPECT_EQ(chartKindChoices(typeOf(*f.repo, "glucose"))[0]["label"], "авто (с полосой нормы)");
}

TEST(TypesEditor, CardsCarryTheirCaptions) {
  RepoFixture f;
  auto& repo = *f.repo;
  ItemOptions options;
  (void)createItem(repo, typeId(repo, "food"), "Гречка", options);
  const Json view = typesEditorView(repo);
  const Json* food = cardOf(view, "food");
  ASSERT_TRUE(food);
  EXPECT_EQ((*food)["itemsText"], "1 в справочнике");
  EXPECT_EQ((*food)["dictLink"], "Справочник: 1 →");
  EXPECT_EQ((*food)["author"], "ты");
  EXPECT_EQ((*fieldCardOf(*food, "carbs"))["caption"], "число, г, из справочника");
  EXPECT_EQ((*food)["combineLabel"], "Складывать на графике с другими типами группы «Еда»");

  const Json* strength = cardOf(view, "strength");
  // This reference points into `view` and stays good only while the view lives.
  const Json& points = *fieldCardOf(*strength, "points");
  EXPECT_EQ(points["formulaButton"], "формула");
  EXPECT_EQ(points["formulaEditor"]["mul"], "minutes");
  // Weights are handed to the editor as text, like the other numbers in forms.
  EXPECT_EQ(points["formulaEditor"]["weights"]["высокая"], "2");
  // A field with no formula offers to start one, so its button reads differently from that of
  // `points`.
  EXPECT_EQ((*fieldCardOf(*strength, "reps"))["formulaButton"], "вычислять");
  EXPECT_EQ((*fieldCardOf(*cardOf(view, "glucose"), "value"))["caption"], "число, ммоль/л, обязательное");
}

TEST(TypesEditor, ThePersonAddsAndHidesFieldsUnderTheProposalChecks) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string sleep = typeId(repo, "sleep");
  struct Case {
    Json form;
    const char* error;
  };
  // Options made up only of commas and spaces count as none. The last case reuses the code of a
  // field that the type already has.
  const Case refused[] = {
      {{{"code", "Глубина"}, {"name", "Глубина"}, {"kind", "enum"}}, "код поля — латиница, snake_case"},
      {{{"code", "depth"}, {"name", "Глубина"}, {"kind", "enum"}, {"options", " , "}},
       "у списка (enum) нужны варианты options"},
      {{{"code", "what"}, {"name", "Что"}, {"kind", "text"}}, "поле what у типа уже есть"},
  };
  for (const Case& c : refused) EXPECT_EQ(messageOf([&] { addFieldFromEditor(repo, sleep, c.form); }), c.error);
  // Still the one field it began with, so no refused form was added in part.
  EXPECT_EQ(typeOf(repo, "sleep")["fields"].size(), 1u);

  addFieldFromEditor(repo, sleep, {{"code", "depth"}, {"name", "Глубина"}, {"kind", "enum"}, {"options", "лёгкий, глубокий"}});
  const Row type = typeOf(repo, "sleep");
  ASSERT_EQ(type["fields"].size(), 2u);
  EXPECT_EQ(type["fields"][1]["options"], Json({"лёгкий", "глубокий"}));
  EXPECT_EQ(type["fields"][1]["created_by"], "user");
  // A field added by the person is also recorded as a proposal, already accepted and under their
  // name.
  EXPECT_EQ(listTypeProposals(repo, "accepted").at(0)["created_by"], "user");

  applyTypeChange(repo, sleep, "hide_field", {{"field_code", "depth"}});
  // Hiding twice is refused, not silently accepted.
  EXPECT_EQ(messageOf([&] { applyTypeChange(repo, sleep, "hide_field", {{"field_code", "depth"}}); }), "поле уже скрыто");
  EXPECT_EQ(messageOf([&] { applyTypeChange(repo, sleep, "hide_field", {{"field_code", "what"}}); }),
            "обязательное поле не скрывается");
}

TEST(TypesEditor, AnEmptyTypeTakesItsFirstFieldAsTheMainValue) {
  RepoFixture f;
  auto& repo = *f.repo;
  // The type starts with no fields, so the order of the two additions matters: the first becomes
  // the main value and the second must not replace it.
  const std::string id = addTypeFromEditor(repo, {{"code", "steps"}, {"name", "Шаги"}});
  addFieldFromEditor(repo, id, {{"code", "count"}, {"name", "Шагов"}, {"kind", "int"}});
  addFieldFromEditor(repo, id, {{"code", "where"}, {"name", "Где"}, {"kind", "text"}});
  EXPECT_EQ(typeOf(repo, "steps")["main_field"], "count");
  EXPECT_EQ(typeOf(repo, "steps")["created_by"], "user");
}

TEST(TypesEditor, FormulaFromTheEditor) {
  RepoFixture f;
  auto& repo = *f.repo;
  const Row strength = typeOf(repo, "strength");
  // Formulas are saved by field id, not by code, so the ids are looked up first.
  std::string points, reps;
  for (const Json& field : strength["fields"]) {
    if (field["code"] == "points") points = field["id"];
    if (field["code"] == "reps") reps = field["id"];
  }
  // Kept to show below that a refused formula leaves the stored one as it was. `points` is the
  // last field of the type, hence back().
  const Json seeded = typeOf(repo, "strength")["fields"].back()["formula"];
  EXPECT_EQ(messageOf([&] {
              saveFieldFormula(repo, points, {{"mul", "minutes"}, {"by", "intensity"}, {"k", {{"высокая", "x"}}}});
            }),
            "Вес «высокая»: не понял число «x»");
  EXPECT_EQ(typeOf(repo, "strength")["fields"].back()["formula"], seeded);
  saveFieldFormula(repo, points,
                   {{"mul", "minutes"}, {"by", "intensity"}, {"k", {{"лёгкая", "0,5"}, {"высокая", ""}, {"чужая", 3}}}});
  // Of three weights one remains: "0,5" is read as 0.5, the empty one is dropped, and "чужая" is
  // dropped although its value is a number, as it is not among the options of `intensity`.
  EXPECT_EQ(typeOf(repo, "strength")["fields"].back()["formula"],
            Json({{"mul", "minutes"}, {"by", "intensity"}, {"k", {{"лёгкая", 0.5}}}}));
  // A field cannot be multiplied by itself; `intensity` below is refused because it is not
  // numeric.
  EXPECT_EQ(messageOf([&] { saveFieldFormula(repo, reps, {{"mul", "reps"}}); }),
            "выбери числовое поле, которое умножать");
  EXPECT_EQ(messageOf([&] { saveFieldFormula(repo, reps, {{"mul", "intensity"}}); }),
            "выбери числовое поле, которое умножать");
  // A null formula clears the field's formula.
  saveFieldFormula(repo, points, nullptr);
  EXPECT_TRUE(typeOf(repo, "strength")["fields"].back()["formula"].is_null());
}

TEST(ProgramScreen, SettingsKeepANameAndOfferNumericMainCharts) {
  RepoFixture f;
  auto& repo = *f.repo;
  // A blank name keeps the stored one, while the description from the same form is still saved.
  const Row kept = saveProgramSettings(repo, {{"name", "  "}, {"description", "для себя"}});
  EXPECT_EQ(kept["name"], "Диабет 2 типа");
  EXPECT_EQ(kept["description"], "для себя");
  EXPECT_EQ(saveProgramSettings(repo, {{"main_chart", "weight"}})["main_chart"], "weight");
  // An empty choice is stored as null, which stands for the automatic chart.
  EXPECT_TRUE(saveProgramSettings(repo, {{"main_chart", ""}})["main_chart"].is_null());

  const Json chart = mainChartChoices(repo);
  std::vector<std::string> codes;
  for (const Json& choice : chart["choices"]) codes.push_back(choice["code"]);
  EXPECT_EQ(chart["choices"][0]["label"], "авто (сахар)");
  // The order is checked too, with the automatic choice first under an empty code. `med` is absent
  // because its main field is text.
  EXPECT_EQ(codes, (std::vector<std::string>{"", "glucose", "food", "smoke", "strength", "cardio", "lab", "pressure",
                                             "weight"}));
}

TEST(ProgramScreen, RevisionCounts) {
  // Russian takes three plural forms. 11 and 14 are here because the last digit alone would
  // wrongly give "ревизия" and "ревизии"; 22 shows that the exception does not reach past the
  // teens.
  const std::pair<long long, const char*> cases[] = {
      {1, "1 ревизия — старые не стираются"},   {2, "2 ревизии — старые не стираются"},
      {5, "5 ревизий — старые не стираются"},   {11, "11 ревизий — старые не стираются"},
      {14, "14 ревизий — старые не стираются"}, {22, "22 ревизии — старые не стираются"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(revisionsText(count), text);
}

TEST(ProgramScreen, PromptAndRules) {
  RepoFixture f;
  auto& repo = *f.repo;
  // The count is compared with its starting value, so the test does not depend on how many
  // revisions the fixture brings.
  const long long before = programPrompt(repo)["revisions"];
  EXPECT_EQ(saveProgramPrompt(repo, "Новый промпт")["revisions"], before + 1);
  EXPECT_EQ(saveProgramPrompt(repo, "Новый промпт")["revisions"], before + 1) << "no revision without a change";

  EXPECT_EQ(messageOf([&] { (void)addProgramRule(repo, " "); }), "у правила нет текста");
  const std::string rule = addProgramRule(repo, "прогноз ставить до замера");
  // Adds a rule under another profile through a copy of the repository, so that `repo` itself
  // stays on its own profile.
  const std::string elsewhere = [&] {
    Repository other = repo;
    other.context().profileId = "другая";
    return addRule(other, "чужое правило", "program");
  }();
  // A rule of another profile is reported as missing, even though its id exists.
  EXPECT_EQ(messageOf([&] { deleteRule(repo, elsewhere); }), "правила нет");
  deleteRule(repo, rule);
  EXPECT_TRUE(listRules(repo, "program").empty());
}

TEST(ProgramScreen, ExportPreviewWithholdsMedicinesUntilTicked) {
  RepoFixture f;
  auto& repo = *f.repo;
  (void)createItem(repo, typeId(repo, "med"), "Метформин");
  Json person = getPerson(repo);
  person["city"] = "Казань";
  (void)savePerson(repo, person);
  (void)addProgramRule(repo, "Анализы сдаю в Казань утром");

  const Json preview = exportPreview(repo, {}, std::nullopt);
  // With no choice made yet, the medicine items are held back by default.
  EXPECT_EQ(preview["withheld"], Json({"items:med"}));
  EXPECT_EQ(preview["text"].get<std::string>().find("Метформин"), std::string::npos);
  EXPECT_EQ(preview["fileName"], "программа-Диабет 2 типа.json");
  // rfind from position 0 that returns 0 is a check of how the text begins. The dictionary count
  // is 0 because the only item is the withheld medicine.
  EXPECT_EQ(preview["summary"].get<std::string>().rfind("Уйдёт: видов записей — 12 · справочник — 0 · ", 0), 0u);
  const Json* rule = nullptr;
  for (const Json& part : preview["parts"]) {
    if (part["key"] == "rule:0") rule = &part;
  }
  ASSERT_TRUE(rule);
  // A personal match marks the rule but does not hold it back: by default it still goes, with the
  // matching words shown as the reason.
  EXPECT_TRUE((*rule)["personal"]);
  EXPECT_TRUE((*rule)["goes"]);
  EXPECT_EQ((*rule)["hits"][0], "Казань — город из «Обо мне»: «Анализы сдаю в Казань утром»");

  // The set names the parts to leave out and replaces the default choice. With only "rule:0" in it
  // the medicine goes into the text, and the rule that mentions the city does not.
  const Json ticked = exportPreview(repo, {}, std::set<std::string>{"rule:0"});
  EXPECT_NE(ticked["text"].get<std::string>().find("Метформин"), std::string::npos);
  EXPECT_EQ(ticked["text"].get<std::string>().find("Казань"), std::string::npos);
  // The file name is worked out from the exported text itself, so a text that is not a profile is
  // refused.
  EXPECT_EQ(exportFileNameFor(repo, ticked["text"].get<std::string>()), "программа-Диабет 2 типа.json");
  EXPECT_EQ(messageOf([&] { (void)exportFileNameFor(repo, "{}"); }), "это не файл профиля ИИ-велунора");
}

}  // namespace
}  // namespace velun
