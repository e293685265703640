/*
 * Runs the tools through which the assistant changes a person's rules, quick buttons and profile,
 * and checks both the answer text and what was stored. The turn's text stands for the user's
 * words, and a change goes through only if its quote is found there. Quotes and labels are
 * compared without regard to case. Tools answer a refusal with a failed result and leave the
 * stored data alone, so the tests count rows or buttons afterwards.
 */
#include <gtest/gtest.h>

#include "core/assistant/tools/person_tools.hpp"
#include "core/journal/rules.hpp"
#include "core/storage/person.hpp"
#include "tool_fixture.hpp"

namespace velun {
namespace {

using testing::ToolFixture;

// One call to a tool with the exact answer it must give; the tests with tables share it.
struct Case {
  Json args;
  std::string content;
  bool failed;
};

TEST(PersonTools, AddRuleOnlyFromTheWordsAndInItsScope) {
  ToolFixture f;
  ToolContext ctx = f.turn("Не напоминай про таблетки! И для всех: перечитывай журнал.");
  // The blank text comes with a valid quote, so the missing text alone causes that refusal. The
  // saved cases go through the scopes: with none given the rule is personal, then "app", then
  // "program".
  const Case cases[] = {
      {{{"text", " "}, {"quote", "не напоминай"}}, "Нет текста правила.", true},
      {{{"text", "не напоминать"}, {"quote", "напомни"}},
       "quote не найден в словах пользователя — правило записывается только по ним.", true},
      {{{"text", "не напоминать про таблетки"}, {"quote", "не напоминай про таблетки"}},
       "Личное правило сохранено: не напоминать про таблетки.", false},
      {{{"text", "перечитывать журнал"}, {"quote", "перечитывай журнал"}, {"scope", "app"}},
       "Правило приложения сохранено: перечитывать журнал.", false},
      {{{"text", "вести по дням"}, {"quote", "таблетки"}, {"scope", "program"}}, "Правило программы сохранено: вести по дням.",
       false},
  };
  for (const Case& c : cases) {
    const ToolResult result = addRuleTool(c.args, ctx);
    EXPECT_EQ(result.content, c.content);
    EXPECT_EQ(result.failed, c.failed) << c.content;
  }
  // One rule in each scope shows both that the refused calls wrote nothing and that each accepted
  // rule landed in its own scope.
  EXPECT_EQ(listRules(*f.repo, "personal").size(), 1u);
  EXPECT_EQ(listRules(*f.repo, "app").size(), 1u);
  EXPECT_EQ(listRules(*f.repo, "program").size(), 1u);
}

TEST(PersonTools, DeleteRuleTakesOnlyAnUnambiguousIdPrefix) {
  ToolFixture f;
  ToolContext ctx = f.turn("убери правило");
  for (const auto& [id, text] : {std::pair{"aaaa1111-0000-4000-8000-000000000001", "первое"},
                                 std::pair{"aaaa2222-0000-4000-8000-000000000002", "второе"}}) {
    const std::string made = addRule(*f.repo, text);
    // addRule makes up its own id, so it is replaced by a fixed one; the cases need two ids that
    // share the prefix "aaaa" and differ right after it.
    f.repo->db().execute("UPDATE rules SET id = ? WHERE id = ?", {id, made});
  }
  // Built-in rules come from the program, not from the person's stored rules, so the tool answers
  // for them as for an unknown id.
  const std::string builtin = builtinAppRules().at(0).value("id", "");
  // "aaa" fits both rules yet counts as not found, while "aaaa" is reported as ambiguous: a prefix
  // under four characters is not looked up. "____" and "%%%%" are long enough, but must not act as
  // SQL wildcards. The successful removal stands last, because after it "aaaa" would fit just one
  // rule.
  const Case cases[] = {
      {{{"id", "aaaa1111"}, {"quote", "оставь"}}, "quote не найден в словах пользователя — правило убирается только по ним.",
       true},
      {{{"id", "aaa"}, {"quote", "убери"}}, "Правила [aaa] нет.", true},
      {{{"id", "____"}, {"quote", "убери"}}, "Правила [____] нет.", true},
      {{{"id", "%%%%"}, {"quote", "убери"}}, "Правила [%%%%] нет.", true},
      {{{"id", "aaaa"}, {"quote", "убери"}}, "Под этот id подходит несколько правил — дай длиннее.", true},
      {{{"id", builtin}, {"quote", "убери"}}, "Правила [" + builtin + "] нет.", true},
      {{{"id", "aaaa2"}, {"quote", "убери правило"}}, "Правило убрано: второе", false},
  };
  for (const Case& c : cases) {
    const ToolResult result = deleteRuleTool(c.args, ctx);
    EXPECT_EQ(result.content, c.content);
    EXPECT_EQ(result.failed, c.failed) << c.content;
  }
  EXPECT_EQ(listRules(*f.repo, "personal").size(), 1u);
}

TEST(PersonTools, QuickButtonAddsReplacesAndRemovesByLabel) {
  ToolFixture f;
  ToolContext ctx = f.turn("сделай кнопку утренняя доза и кнопку кофе, убери ёжика");
  // The values are written as a model may send them: "да" has to be stored as true, while "1000
  // мг" stays text.
  const Json dose = {{"type", "med"}, {"item", "Метформин"}, {"amount", "1"}, {"amount_unit", "шт"},
                     {"data", {{"dose", "1000 мг"}, {"taken", "да"}}}};
  // Each case breaks one thing: the quote, the label, the events, the type, a field, an item for a
  // type that has no directory, or the button to remove. The answers list what would be accepted,
  // so that the model can correct its call.
  const Case refusals[] = {
      {{{"action", "add"}, {"label", "x"}, {"quote", "сделай пирог"}, {"events", {dose}}},
       "quote не найден в словах пользователя — кнопки меняются только по ним.", true},
      {{{"action", "add"}, {"label", " "}, {"quote", "сделай кнопку"}, {"events", {dose}}}, "Нет подписи кнопки.", true},
      {{{"action", "add"}, {"label", "x"}, {"quote", "сделай кнопку"}}, "У кнопки нет записей (events).", true},
      {{{"action", "add"}, {"label", "x"}, {"quote", "сделай кнопку"}, {"events", {{{"type", "pulse"}}}}},
       "Вида «pulse» нет в этой программе. Есть: glucose, food, med, smoke, symptom, strength, cardio, sleep, stool, "
       "lab, pressure, weight.",
       true},
      {{{"action", "add"}, {"label", "x"}, {"quote", "сделай кнопку"}, {"events", {{{"type", "weight"}, {"data", {{"kg", 1}}}}}}},
       "У вида weight нет полей: kg. Поля: value.", true},
      {{{"action", "add"}, {"label", "x"}, {"quote", "сделай кнопку"}, {"events", {{{"type", "sleep"}, {"item", "ночь"}}}}},
       "У вида sleep нет справочника — item не нужен.", true},
      {{{"action", "remove"}, {"label", "ёжик"}, {"quote", "убери ёжика"}}, "Кнопки «ёжик» нет. Есть: никаких.", true},
  };
  for (const Case& c : refusals) {
    const ToolResult result = quickButtonTool(c.args, ctx);
    EXPECT_EQ(result.content, c.content);
    EXPECT_TRUE(result.failed);
  }
  // A value the field cannot read refuses the button: a press would write text into a number.
  const ToolResult unreadable = quickButtonTool(
      {{"action", "add"}, {"label", "x"}, {"quote", "сделай кнопку"}, {"events", {{{"type", "weight"}, {"data", {{"value", "много"}}}}}}},
      ctx);
  EXPECT_TRUE(unreadable.failed);
  // The answer names the value that could not be read.
  EXPECT_NE(unreadable.content.find("много"), std::string::npos) << unreadable.content;
  // Neither the table nor the unreadable value has left a button behind.
  EXPECT_TRUE(getPerson(*f.repo)["quick"].empty());

  const ToolResult added =
      quickButtonTool({{"action", "add"}, {"label", "Утренняя доза"}, {"quote", "кнопку утренняя доза"}, {"events", {dose}}}, ctx);
  // No icon was given, so the tool picked one, and the answer shows the events as they were
  // stored, after conversion.
  EXPECT_EQ(added.content,
            "Кнопка «💊 Утренняя доза» добавлена: med Метформин 1 шт {\"dose\":\"1000 мг\",\"taken\":true}. Она — над полем "
            "ввода в чате; касание пишет это без ИИ.");
  EXPECT_EQ(added.extra["profile"], Json::array({"кнопка «Утренняя доза»"}));
  const ToolResult coffee = quickButtonTool(
      {{"action", "add"}, {"label", "Кофе"}, {"quote", "кнопку кофе"}, {"events", {{{"type", "food"}, {"item", "кофе"}}}}}, ctx);
  EXPECT_EQ(coffee.content, "Кнопка «☕ Кофе» добавлена: food кофе. Она — над полем ввода в чате; касание пишет это без ИИ.");
  const ToolResult replaced = quickButtonTool(
      {{"action", "add"}, {"label", "УТРЕННЯЯ ДОЗА"}, {"icon", "⭐"}, {"quote", "кнопку утренняя доза"}, {"events", {dose}}}, ctx);
  // The label differs only in case, so the button is replaced rather than added, and the icon
  // given in the call is used.
  EXPECT_NE(replaced.content.find("«⭐ УТРЕННЯЯ ДОЗА» заменена"), std::string::npos) << replaced.content;
  const Json buttons = getPerson(*f.repo)["quick"];
  // Dose and coffee. The replaced button keeps its first place and takes the new spelling of the
  // label.
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]["label"], "УТРЕННЯЯ ДОЗА");
  EXPECT_EQ(buttons[0]["events"][0]["data"], Json({{"dose", "1000 мг"}, {"taken", true}}));

  // "ё" and "е" are one letter for labels.
  const Json hedgehog = {{"type", "food"}, {"item", "ёжик"}};
  // The quote has to occur in the user's words, but its meaning is not compared with the action:
  // "убери ёжика" serves for an add here.
  quickButtonTool({{"action", "add"}, {"label", "Ёжик"}, {"quote", "убери ёжика"}, {"events", {hedgehog}}}, ctx);
  EXPECT_NE(quickButtonTool({{"action", "add"}, {"label", "ежик"}, {"quote", "убери ёжика"}, {"events", {hedgehog}}}, ctx)
                .content.find("ежик» заменена"),
            std::string::npos);
  // "ЕЖИК" finds the button, and the answer uses the stored spelling, "ежик". A second removal
  // then finds nothing and lists the labels that remain.
  EXPECT_EQ(quickButtonTool({{"action", "remove"}, {"label", "ЕЖИК"}, {"quote", "убери ёжика"}}, ctx).content,
            "Кнопка «ежик» убрана.");
  EXPECT_EQ(quickButtonTool({{"action", "remove"}, {"label", "ёжик"}, {"quote", "убери ёжика"}}, ctx).content,
            "Кнопки «ёжик» нет. Есть: УТРЕННЯЯ ДОЗА, Кофе.");
  EXPECT_EQ(quickButtonTool({{"action", "remove"}, {"label", "кофе"}, {"quote", "кнопку кофе"}}, ctx).content,
            "Кнопка «Кофе» убрана.");
  EXPECT_EQ(getPerson(*f.repo)["quick"].size(), 1u);
}

TEST(PersonTools, UpdateAboutMeChangesWhatIsGivenAndABlankRemoveNothing) {
  ToolFixture f;
  ToolContext ctx = f.turn("Живу в Казани, ОМС. Аптека Вита на Баумана. Глюкометр Сателлит, весы Тефаль");
  Json person = getPerson(*f.repo);
  person["instruments"] = {{{"name", "Глюкометр Сателлит"}}, {{"name", "Весы"}}};
  person["places"] = {{{"kind", "аптека"}, {"name", "Вита"}, {"address", "старый"}}};
  // The record is saved whole, so it is read first and only the two lists are replaced.
  savePerson(*f.repo, person);

  EXPECT_EQ(updateAboutMeTool({{"city", "Казань"}, {"quote", "в Москве"}}, ctx).content,
            "quote не найден в словах пользователя — «Обо мне» меняется только по ним.");
  // Blank names to remove count as not given; matched as part of a name, an empty string would fit
  // every instrument. "страховка" is not a known insurance code and is ignored too, which leaves
  // nothing to change.
  const ToolResult blank = updateAboutMeTool(
      {{"quote", "Живу в Казани"}, {"remove_place", " "}, {"remove_instrument", ""}, {"insurance", "страховка"}}, ctx);
  EXPECT_EQ(blank.content, "Нечего менять.");
  EXPECT_TRUE(blank.failed);
  EXPECT_EQ(getPerson(*f.repo)["instruments"].size(), 2u);

  // "ВИТА" is the pharmacy already stored, so its address is updated instead of a second place
  // being added. "ГЛЮКОМЕТР" is just part of the stored name "Глюкометр Сателлит", and that is
  // enough to remove it.
  const ToolResult changed = updateAboutMeTool({{"quote", "живу в казани, омс"},
                                                {"city", "Казань"},
                                                {"insurance", "oms"},
                                                {"travel", "pd"},
                                                {"add_place", {{"kind", "аптека"}, {"name", "ВИТА"}, {"address", "Баумана, 1"}}},
                                                {"remove_instrument", "ГЛЮКОМЕТР"}},
                                               ctx);
  // The answer lists the changed parts and repeats the names as the call spelled them, not as they
  // were stored.
  EXPECT_EQ(changed.content,
            "«Обо мне» обновлено: город, полис, как добирается, место «ВИТА», убран прибор «ГЛЮКОМЕТР».");
  const Json stored = getPerson(*f.repo);
  EXPECT_EQ(stored["city"], "Казань");
  EXPECT_EQ(stored["insurance"], "oms");
  ASSERT_EQ(stored["places"].size(), 1u);
  EXPECT_EQ(stored["places"][0]["address"], "Баумана, 1");
  // The scales are still there: the removal took just the instrument that matched.
  ASSERT_EQ(stored["instruments"].size(), 1u);
  EXPECT_EQ(stored["instruments"][0]["name"], "Весы");
}

}  // namespace
}  // namespace velun
