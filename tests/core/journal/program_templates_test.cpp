/*
 * Checks that each built-in template creates the expected program. Types are loaded back from a
 * fresh repository, flattened to one line of text each by typeLine and compared by position with
 * the tables below, so a changed setting, field or order shows up as a short text difference.
 * Name, description, prompt and main document are compared beside them. Creating a program also
 * makes it the current one, and the later reads take only the repository, so they depend on that
 * order. The last tests cover the load hint and goal templates, then an export and import of each
 * template.
 */
#include "core/journal/program_templates.hpp"

#include <gtest/gtest.h>

#include "core/journal/documents.hpp"
#include "core/journal/program_create.hpp"
#include "core/journal/program_export.hpp"
#include "core/journal/types.hpp"
#include "core/storage/profiles.hpp"
#include "core/storage/prompts.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// Prints whole numbers the same way whether they are held as integers or as floating point: 3 and
// 3.0 both give "3", while 8.5 and 0.2 stay as they are. The shortest text that can lose the
// suffix has three characters, hence the size check.
std::string numberText(const Json& value) {
  std::string text = value.dump();
  if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

// One line per type: its settings that differ from the defaults, then its fields.
std::string typeLine(const Json& type) {
  // Code, name, main field and group are read as strings without a null check, so a type with a
  // null in one of them makes get throw instead of printing a line.
  std::string line = type["code"].get<std::string>() + " «" + type["name"].get<std::string>() + "»";
  if (type["has_items"] == 1) line += " items";
  line += " main=" + type["main_field"].get<std::string>() + " grp=" + type["grp"].get<std::string>();
  if (type["aggregate"] != "none") line += " agg=" + type["aggregate"].get<std::string>();
  if (type["in_filter"] == 0) line += " filter=0";
  if (type["in_all"] == 0) line += " all=0";
  if (!type["chart"].is_null()) line += " chart=" + type["chart"].get<std::string>();
  // The low bound alone decides whether a band is printed. Bounds of 3.0 and 8.5 become
  // band=3..8.5, and a missing high bound would show as the word null.
  if (!type["band_low"].is_null())
    line += " band=" + numberText(type["band_low"]) + ".." + numberText(type["band_high"]);
  if (!type["threshold_rel"].is_null()) line += " rel=" + numberText(type["threshold_rel"]);
  if (!type["threshold_abs"].is_null()) line += " abs=" + numberText(type["threshold_abs"]);
  if (type["combine"] == 1) line += " combine";
  // Just the presence of a hint is shown, because its text is long. The wording for strength is
  // compared in LoadHintAndWeightGoals.
  if (!type["hint"].is_null()) line += " hint";
  line += " |";
  // Fields are printed in stored order, so moving a field changes the line even when its settings
  // stay the same.
  for (const Json& field : type["fields"]) {
    line += " " + field["code"].get<std::string>() + " «" + field["name"].get<std::string>() + "» " +
            field["kind"].get<std::string>();
    if (!field["unit"].is_null()) line += " " + field["unit"].get<std::string>();
    if (field["required"] == 1) line += " req";
    if (field["from_item"] == 1) line += " item";
    // Null and 0 are different values here: null prints nothing, 0 prints j0 and 1 prints j1. The
    // food lines below rely on this to tell the two settings apart.
    if (!field["in_journal"].is_null()) line += " j" + numberText(field["in_journal"]);
    if (!field["short"].is_null()) line += " s=" + field["short"].get<std::string>();
    // Options may be an array, as for an enum, or an object, as for a scale. The dump is compact
    // with object keys sorted, so expected text must say max before min and by, k, mul in that
    // order, whatever order the template uses.
    if (!field["options"].is_null()) line += " " + field["options"].dump();
    if (!field["formula"].is_null()) line += " =" + field["formula"].dump();
    line += ";";
  }
  return line;
}

// Common tail of the strength and cardio lines. It begins with a space because typeLine puts one
// before each field, and it ends with the semicolon that closes the last field.
const char* const LOAD_FIELDS =
    " minutes «Минуты» number мин; intensity «Интенсивность» enum [\"лёгкая\",\"умеренная\",\"высокая\"];"
    " points «Баллы нагрузки» number балл "
    "={\"by\":\"intensity\",\"k\":{\"высокая\":2,\"лёгкая\":0.5,\"умеренная\":1},\"mul\":\"minutes\"};";

// The std::string wrapper is needed because two character pointers cannot be joined with a plus.
// The tables below copy this string while static objects are being initialised, so it has to be
// defined above them in this file.
const std::string STRENGTH = std::string(
                                 "strength «Силовая» items main=points grp=Нагрузка agg=day combine hint | "
                                 "reps «Повторы» int; sets «Подходы» int; weight «Вес снаряда» number кг;") +
                             LOAD_FIELDS;
const std::string CARDIO = std::string(
                               "cardio «Кардио» items main=points grp=Нагрузка agg=day combine hint | "
                               "km «Расстояние» number км; pulse «Пульс» int уд/мин;") +
                           LOAD_FIELDS;
const std::string SLEEP = "sleep «Сон» main=what grp=Сон | what «Что» enum req [\"лёг\",\"проснулся\",\"не спал\"];";
// Used by the diabetes table and also as the sole type of the empty template, so a change to the
// symptom type affects both expectations.
const std::string SYMPTOM =
    "symptom «Симптом» items main=present grp=Самочувствие | present «Есть» bool req; "
    "intensity «Сила» scale {\"max\":3,\"min\":0}; where «Где» text; character «Какая» text;";

// Lines are matched by index, so their order here is the order in which loadTypes has to return
// the types.
const std::vector<std::string> DIABETES_TYPES = {
    "glucose «Сахар» main=value grp=Сахар band=3..8.5 rel=0.2 | value «Глюкоза» number ммоль/л req; "
    "context «Когда» enum [\"натощак\",\"до еды\",\"после еды\",\"перед сном\",\"ночью\",\"другое\"]; "
    "after_food_h «Часов после еды» number ч; device «Прибор» text;",
    "food «Еда» items main=carbs grp=Еда agg=day | carbs «Углеводы» number г item j1 s=У; "
    "fat «Жиры» number г item j0 s=Ж; protein «Белки» number г item j0 s=Б; kcal «Калории» number ккал item j1 s=ккал;",
    "med «Лекарство» items main=dose grp=Лекарства | dose «Доза» text; taken «Принял» bool req;",
    "smoke «Курево» items main=value grp=Курево agg=hour_day | value «Штук» int шт req;",
    SYMPTOM,
    STRENGTH,
    CARDIO,
    SLEEP,
    "stool «Стул» main=was grp=Самочувствие filter=0 | was «Был» bool req; consistency «Консистенция» text;",
    "lab «Анализ» items main=value grp=Анализы chart=none | value «Значение» number req; unit «Единица» text; "
    "lab «Где сдавал» text;",
    "pressure «Давление» main=sys grp=Давление filter=0 | sys «Верхнее» int мм рт. ст. req; "
    "dia «Нижнее» int мм рт. ст. req; pulse «Пульс» int уд/мин;",
    "weight «Вес» main=value grp=Вес filter=0 | value «Вес» number кг req;",
};

// Weight and food share their codes with the diabetes table but not their settings: here weight
// has an absolute threshold of 1 and keeps the default filter flag, and food has kcal as its main
// field. Strength sits at index 2, which LoadHintAndWeightGoals relies on.
const std::vector<std::string> WEIGHT_TYPES = {
    "weight «Вес» main=value grp=Вес abs=1 | value «Вес» number кг req; "
    "context «Когда» enum [\"утром натощак\",\"днём\",\"вечером\"];",
    "food «Еда» items main=kcal grp=Еда agg=day | kcal «Калории» number ккал item j1 s=ккал; "
    "protein «Белки» number г item j1 s=Б; fat «Жиры» number г item j0 s=Ж; carbs «Углеводы» number г item j0 s=У;",
    STRENGTH,
    CARDIO,
    SLEEP,
    "hunger «Голод» main=level grp=Самочувствие | level «Сила» scale req {\"max\":3,\"min\":0};",
};

// Compared with the stored body character for character, so blank lines, empty table cells and the
// absence of a final newline all count.
const char* const BODY_PARAMETERS =
    "# Параметры тела и цель\n\n"
    "## Сейчас\n\n"
    "| Параметр | Значение | Дата |\n| --- | --- | --- |\n| Рост |  |  |\n| Вес |  |  |\n| Талия |  |  |\n"
    "| Бёдра |  |  |\n\n"
    "## Чего хочется\n\nЦель своими словами: к какому весу или ощущению, к какому сроку, зачем.\n\n"
    "## Что сложно\n\n- Когда срываюсь и почему:\n- Что не готов менять:\n\n"
    "## Что уже пробовал\n\nЧто работало, что нет и почему бросил.\n\n"
    "## Ограничения по здоровью\n\nБолезни, лекарства, что нельзя по нагрузке.\n\n"
    "## Режим\n\nСон, работа, когда удобно есть и двигаться.";

// The space after the closing "1." belongs to the expected text; an editor that trims it would
// make the comparison fail.
const char* const DOCTOR_HISTORY =
    "# Анамнез для врача\n\n"
    "*Подготовлено пациентом, чтобы не пересказывать на приёме.* Дата приёма: ____\n\n"
    "## Кратко о себе\n\nВозраст, рост, вес. Аллергии.\n\n"
    "## Что беспокоит сейчас\n\n- Жалоба — как ощущается, когда бывает, с чем связана (своими словами).\n\n"
    "## Сахарный диабет\n\n- Когда выявлен:\n- HbA1c (дата — значение):\n"
    "- Типичные цифры по глюкометру: натощак ___, после еды ___\n\n"
    "## Терапия сейчас\n\n| Препарат | Доза | Когда |\n| --- | --- | --- |\n|  |  |  |\n\n"
    "Самостоятельные изменения терапии (что, когда, почему):\n\n"
    "## Хронические диагнозы и операции\n\n"
    "## Анализы\n\n| Дата | Анализ | Значение |\n| --- | --- | --- |\n|  |  |  |\n\n"
    "## Что выяснилось по дневнику\n\nТолько то, что проверено замерами.\n\n"
    "## Вопросы к врачу\n\n1. ";

TEST(ProgramTemplates, TheFirstProgramIsSeededLikeOneMadeFromItsTemplate) {
  RepoFixture f;
  // No program is created in this test: the fixture already supplies a current one. Its name and
  // description have to equal those in the diabetes case below.
  const Row first = *currentProfile(*f.repo);
  EXPECT_EQ(first["name"], "Диабет 2 типа");
  EXPECT_EQ(first["description"], "Сахар, еда с углеводами, лекарства, курево, самочувствие, нагрузка.");
}

TEST(ProgramTemplates, EachTemplateSeedsExactlyItsProgram) {
  struct Case {
    const char* code;
    const char* name;
    const char* description;
    std::vector<std::string> types;
    const char* document;
    std::string body;  // empty: checked elsewhere
    // A prefix is compared rather than the whole prompt. Together with the line count it catches a
    // wrong or shortened prompt without repeating the full text.
    const char* prompt_start;
    size_t prompt_lines;
  };
  // The order has to follow programTemplates(), because the loop pairs cases and templates by
  // index.
  const Case cases[] = {
      {"diabetes", "Диабет 2 типа", "Сахар, еда с углеводами, лекарства, курево, самочувствие, нагрузка.",
       DIABETES_TYPES, "Анамнез для врача", DOCTOR_HISTORY, "Профиль: самоконтроль при диабете 2 типа.\n\n- Голое", 8},
      {"weight", "Программа похудеть", "Вес, калории, нагрузка, сон.", WEIGHT_TYPES, "Параметры тела и цель",
       BODY_PARAMETERS, "Профиль: программа снижения веса.\n\n- Голое число от 40", 8},
      {"empty",
       "Свой профиль",
       "Без типов: заведёшь сам или ИИ предложит по ходу.",
       {SYMPTOM},
       "Главный документ",
       "# Главный документ\n\nЧто важно помнить про этот профиль: исходная ситуация, цель, ограничения.",
       "Профиль: свой. Типы записей пользователь заводит по ходу.\n\n- Если он регулярно",
       3},
  };
  // This stops the test on a mismatch, since the loop would otherwise index past the end of a
  // shorter list.
  ASSERT_EQ(programTemplates().size(), 3u);
  for (size_t index = 0; index < 3; ++index) {
    const Case& c = cases[index];
    EXPECT_EQ(programTemplates()[index].code, c.code);
    // A new repository for each case keeps names taken by earlier cases from changing the expected
    // name.
    RepoFixture f;
    auto& repo = *f.repo;
    // Must run before createProfile. Afterwards the name would be taken and the call would return
    // the next free one. For diabetes the result carries the suffix (2); the other two names are
    // free and come back unchanged.
    const std::string name = uniqueProfileName(repo, c.name);  // the first program is a diabetes one already
    createProfile(repo, ProfileSource::fromTemplate(c.code));
    const Row profile = *currentProfile(repo);
    EXPECT_EQ(profile["name"], name);
    EXPECT_EQ(profile["description"], c.description);

    std::vector<std::string> lines;
    for (const Row& type : loadTypes(repo)) lines.push_back(typeLine(type));
    // Sizes are asserted first so that the indexed comparison below stays within both lists.
    ASSERT_EQ(lines.size(), c.types.size()) << c.code;
    for (size_t type_index = 0; type_index < lines.size(); ++type_index)
      EXPECT_EQ(lines[type_index], c.types[type_index]);

    const std::string prompt = getPrompt(repo, "chat");
    EXPECT_TRUE(prompt.starts_with(c.prompt_start)) << prompt;
    // Adding one counts the last line, which has no newline after it. The empty template expects 3
    // lines, so two newlines, and both are already in its prompt_start; the rest of that prompt
    // must therefore stay on one line.
    EXPECT_EQ(static_cast<size_t>(std::count(prompt.begin(), prompt.end(), '\n')) + 1, c.prompt_lines);
    auto document = getDocument(repo, "main");
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)["title"], c.document);
    EXPECT_EQ((*document)["body"], c.body);
  }
}

TEST(ProgramTemplates, LoadHintAndWeightGoals) {
  const ProgramTemplate* weight = findProgramTemplate("weight");
  ASSERT_NE(weight, nullptr);
  // Index 2 is the strength type, as in WEIGHT_TYPES. Reordering the template's types would make
  // this read another type's hint.
  EXPECT_EQ(weight->types[2]["hint"],
            "Минуты и интенсивность — всегда. Не сказаны — оценка по смыслу и код поля в assumed: 20 приседаний ≈ 1 "
            "мин, умеренная; спокойная ходьба — лёгкая; быстрая ходьба, лестница, в гору — умеренная или высокая по "
            "словам о тяжести; бег — высокая.");
  // Both goals keep the same pace: −4 kg over 56 days is 0.5 kg a week for 8 weeks, and −2 kg over
  // 28 days is the same for 4 weeks. The parent value refers to the key of the longer goal.
  EXPECT_EQ(weight->goalTemplates, Json::parse(R"json([
    {"key": "w8", "title": "−4 кг за 8 недель (≈0,5 кг в неделю)", "kind": "target", "type": "weight",
     "delta": -4, "days": 56},
    {"key": "w4", "parent": "w8", "title": "−2 кг за первый месяц", "kind": "target", "type": "weight",
     "delta": -2, "days": 28}])json"));
  EXPECT_TRUE(findProgramTemplate("diabetes")->goalTemplates.empty());
  // The word import is stored as the template of an imported program, but no template can be found
  // under it.
  EXPECT_EQ(findProgramTemplate("import"), nullptr);
}

TEST(ProgramTemplates, EveryTemplateProgramRoundTripsThroughItsExport) {
  for (const ProgramTemplate& tpl : programTemplates()) {
    RepoFixture f;
    auto& repo = *f.repo;
    createProfile(repo, ProfileSource::fromTemplate(tpl.code));
    const OrderedJson exported = exportProfile(repo);
    // Guards against a hollow success: two exports that both lacked types would still compare
    // equal below.
    ASSERT_EQ(exported["types"].size(), tpl.types.size());
    // Importing makes the copy current, so the second export reads the copy and not the program it
    // came from.
    importProfile(repo, exported.dump());
    const OrderedJson again = exportProfile(repo);
    // The profile section is left out because the copy gets a different name while the original
    // still exists.
    for (const char* part : {"types", "items", "prompts", "rules", "measures", "documents"}) {
      EXPECT_EQ(again[part], exported[part]) << tpl.code << " " << part;
    }
  }
}

}  // namespace
}  // namespace velun
