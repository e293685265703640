/*
 * Checks how an exported program is cut into parts and screened for personal details before it is
 * shared. Terms are gathered from the medicine dictionary and the person's data, then exportParts
 * looks for them, and for dates and amounts, in the text of each part. withholdParts takes the
 * keys of the parts to leave out and returns a reduced copy, which exportSummary describes. The
 * parts, their keys and the withheld copy all derive from the same exported JSON, so the keys must
 * agree between the calls.
 */
#include "core/journal/privacy_check.hpp"

#include <gtest/gtest.h>

#include "core/journal/items.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/program_export.hpp"
#include "core/journal/rules.hpp"
#include "core/journal/types.hpp"
#include "core/storage/person.hpp"
#include "core/storage/profiles.hpp"
#include "core/storage/prompts.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// The person and the diabetes program of someone who would rather not be recognised.
void fillPersonal(Repository& repo) {
  // The place "Ок" and the medicine alias "Ме" below are two letters long and must not become
  // search terms, since they would match inside ordinary words. The alias "метформин" repeats the
  // item's name in another case and must not be listed twice.
  savePerson(repo, Json::parse(R"json({
    "city": "Казань", "district": "Ново-Савиновский",
    "places": [{"kind": "аптека", "name": "Аптека Вита", "address": "ул. Гагарина, 5"}, {"name": "Ок"}],
    "instruments": [{"name": "Контур", "model": "Contour Plus"}]})json"));
  std::string med;
  for (const Row& type : loadTypes(repo)) {
    // createItem takes a type id, which differs from the code, so the id is looked up first.
    if (type["code"] == "med") med = type["id"].get<std::string>();
  }
  ItemOptions aliases;
  aliases.aliases = {"Сиофор", "метформин", "Ме"};
  createItem(repo, med, "Метформин", aliases);
  updateProfile(repo, {{"description", "Сахар и таблетки."}});
  addRule(repo, "Анализы сдаю в Казань утром, до еды.", "program");
  addRule(repo, "Прогноз ставить до замера.", "program");
  setPrompt(repo, "note", "утром 5,6 ммоль/л и 12.03");
  saveMeasure(repo, {{"name", "кружка"}, {"amount", 300}, {"unit", "мл"}, {"note", "мерил 01.02.2025 дома"}});
}

// The pointer leads into the parts passed in, so they must outlive it. A missing key gives null,
// and most callers dereference at once, so a test must ask for keys it knows are present.
const OrderedJson* partOf(const OrderedJson& parts, std::string_view key) {
  for (const auto& part : parts) {
    if (part["key"] == key) return &part;
  }
  return nullptr;
}

TEST(PrivacyCheck, TermsComeFromMedicinesAndThePerson) {
  RepoFixture f;
  fillPersonal(*f.repo);
  std::vector<std::string> listed;
  for (const PrivacyTerm& term : privacyTerms(*f.repo)) listed.push_back(term.term + " — " + term.why);
  // The order is part of the check: medicines come first, then city, district, places with their
  // addresses, and instruments with their models.
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "Метформин — твоё лекарство из справочника",
                        "Сиофор — твоё лекарство из справочника",
                        "Казань — город из «Обо мне»",
                        "Ново-Савиновский — район из «Обо мне»",
                        "Аптека Вита — твоё место из «Обо мне»",
                        "ул. Гагарина, 5 — адрес из «Обо мне»",
                        "Контур — твой прибор",
                        "Contour Plus — модель твоего прибора",
                    }));
}

TEST(PrivacyCheck, PartsShowWhatIsPersonalAndWithholdingDropsThem) {
  RepoFixture f;
  auto& repo = *f.repo;
  fillPersonal(repo);
  OrderedJson exported = exportProfile(repo);
  // Goal templates are put in by hand so that the export has a goals part to show and withhold.
  exported["goal_templates"] = OrderedJson::parse(R"json([{"key": "a", "title": "−4 кг", "note": "к 12.06"}])json");
  const OrderedJson parts = exportParts(exported, privacyTerms(repo));

  std::vector<std::string> keys;
  for (const auto& part : parts) keys.push_back(part["key"]);
  // Rules are keyed by their position in the export, so rule:0 is valid only for this very JSON.
  // The chat prompt appears although fillPersonal sets only the note one.
  EXPECT_EQ(keys, (std::vector<std::string>{"description", "prompt:chat", "prompt:note", "rule:0", "rule:1",
                                            "items:med", "measures:notes", "goals"}));

  const auto& rule = *partOf(parts, "rule:0");
  EXPECT_EQ(rule["label"], "Правило программы");
  EXPECT_TRUE(rule["personal"]);
  EXPECT_EQ(rule["hits"], OrderedJson::parse(R"json([{"what": "Казань", "why": "город из «Обо мне»",
                                                      "around": "Анализы сдаю в Казань утром, до еды."}])json"));
  EXPECT_FALSE((*partOf(parts, "rule:1"))["personal"]);
  EXPECT_TRUE((*partOf(parts, "rule:1"))["hits"].empty());

  // Dates and numbers with units are pointed out but do not make a part personal.
  const auto& note = *partOf(parts, "prompt:note");
  EXPECT_FALSE(note["personal"]);
  // Dates are listed before amounts, whatever their order in the text.
  EXPECT_EQ(note["hits"], OrderedJson::parse(R"json([
    {"what": "12.03", "why": "дата", "around": "утром 5,6 ммоль/л и 12.03"},
    {"what": "5,6 ммоль/л", "why": "число с единицей", "around": "утром 5,6 ммоль/л и 12.03"}])json"));

  const auto& medicines = *partOf(parts, "items:med");
  EXPECT_EQ(medicines["label"], "Справочник лекарств (1)");
  EXPECT_EQ(medicines["text"], "Метформин");
  EXPECT_TRUE(medicines["personal"]);
  EXPECT_EQ((*partOf(parts, "measures:notes"))["text"], "кружка: мерил 01.02.2025 дома");
  EXPECT_EQ((*partOf(parts, "goals"))["label"], "Цели-заготовки (1)");
  EXPECT_EQ((*partOf(parts, "goals"))["text"], "−4 кг — к 12.06");

  // Each kind of part is withheld in its own way: the description and the measure notes become
  // empty strings, the items list is emptied, and the prompt and goal templates lose their keys.
  // The "quick" key matches no part here and is ignored.
  const OrderedJson kept = withholdParts(
      exported, {"items:med", "rule:0", "description", "measures:notes", "prompt:note", "goals", "quick"});
  EXPECT_EQ(kept["profile"]["description"], "");
  EXPECT_EQ(kept["rules"], OrderedJson({"Прогноз ставить до замера."}));
  EXPECT_TRUE(kept["items"].empty());
  EXPECT_EQ(kept["measures"][0]["note"], "");
  EXPECT_FALSE(kept["prompts"].contains("note"));
  EXPECT_TRUE(kept["prompts"].contains("chat"));
  EXPECT_FALSE(kept.contains("goal_templates"));
  EXPECT_EQ(exported["rules"].size(), 2u);  // the original is left alone

  EXPECT_EQ(exportSummary(kept),
            (std::vector<std::string>{"видов записей — 12", "справочник — 0", "промпты — chat", "правила программы — 1",
                                      "меры — 1", "заготовка главного документа (без твоих записей)"}));
}

TEST(PrivacyCheck, HitsListFewMatchesAndCutTheContext) {
  // The context keeps 30 characters on each side of the match, here one space and 29 letters of
  // the 40, and an ellipsis marks each cut end.
  const std::string long_text = std::string(40, 'x') + " Метформин " + std::string(40, 'y');
  OrderedJson exported = {
      {"profile", {{"description", long_text}}},
      {"rules",
       {"даты 01.02, 02.02, 3.02.25, 04.02.2025, 05.02 и 06.02; не даты 123.45 и 1.2.3",
        "5мг, 2 ЕД, 10 ммоль и 3 мм рт. ст.; не единицы: 5 мгновений, 7 кгс"}},
      {"quick_templates",
       {{{"label", "Завтрак"},
         {"events",
          {{{"item", "каша"}, {"amount", 200}, {"amount_unit", "г"}}, {{"item", "кофе"}, {"amount", nullptr}}}}}}}};
  // The term is lower case while the text has a capital letter, so the match must ignore case in
  // Cyrillic as well.
  const OrderedJson parts = exportParts(exported, {{"метформин", "твоё лекарство из справочника"}});
  EXPECT_EQ((*partOf(parts, "description"))["hits"][0]["around"],
            "…" + std::string(29, 'x') + " Метформин " + std::string(29, 'y') + "…");
  EXPECT_TRUE((*partOf(parts, "description"))["personal"]);
  // At most four matches are spelled out and the rest are counted: six dates give four and "и ещё
  // 2". The numbers 123.45 and 1.2.3 are not taken for dates.
  EXPECT_EQ((*partOf(parts, "rule:0"))["hits"][0]["what"], "01.02, 02.02, 3.02.25, 04.02.2025 и ещё 2");
  // Exactly four amounts, so there is no tail. A unit must end where the word ends: "5 мгновений"
  // begins with "мг" but doesn't count.
  EXPECT_EQ((*partOf(parts, "rule:1"))["hits"][0]["what"], "5мг, 2 ЕД, 10 ммоль, 3 мм");
  // An event with a null amount is shown by its item name alone.
  EXPECT_EQ((*partOf(parts, "quick"))["text"], "Завтрак: каша 200 г, кофе");
  EXPECT_EQ((*partOf(parts, "quick"))["label"], "Быстрые кнопки (1)");
}

}  // namespace
}  // namespace velun
