/*
 * Runs the assistant's tools that change the catalogue, the measures, the scans and the record
 * types, and checks both the reply to the model and what ends up stored. Each test takes a turn
 * context from the fixture and passes raw JSON arguments as a model might send them. Loose input
 * such as numbers in text is accepted, and refusals come back as result text. Scans also depend on
 * the attachments held by the context.
 */
#include <gtest/gtest.h>

#include "core/assistant/tools/journal_tools.hpp"
#include "core/journal/items.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/type_proposals.hpp"
#include "tool_fixture.hpp"

namespace velun {
namespace {

using testing::ToolFixture;

TEST(CatalogueTools, SaveItemKeepsOnlyTheCatalogueNumbersAndUpdatesByAlias) {
  ToolFixture f;
  ToolContext ctx = f.turn("");
  // The data mixes four cases: text with a decimal comma, a plain number, a key that the catalogue
  // does not keep, and a word where a number belongs. Only carbs and kcal survive, with "12,5"
  // stored as 12.5.
  const Json label = {{"type", "food"},
                      {"name", "Милкис (газ. напиток)"},
                      {"aliases", {"милкис"}},
                      {"basis_amount", "100"},
                      {"basis_unit", "мл"},
                      {"data", {{"carbs", "12,5"}, {"kcal", 51.2}, {"sugar", 12}, {"fat", "мало"}}},
                      {"portion_name", "банка"},
                      {"portion_amount", 250}};
  const ToolResult added = saveItemTool(label, ctx);
  EXPECT_EQ(added.content, "Добавлено в справочнике: Милкис (газ. напиток).");
  EXPECT_EQ(added.extra["item"]["isNew"], true);
  auto item = findItem(*f.repo, f.typeId("food"), "милкис");
  ASSERT_TRUE(item);
  EXPECT_EQ((*item)["data"], Json({{"carbs", 12.5}, {"kcal", 51.2}}));
  // No unit was given for the portion, so it takes the basis unit.
  EXPECT_EQ((*item)["portion_unit"], "мл");
  EXPECT_EQ((*item)["source"], "этикетка");

  // The new name equals the stored alias apart from case, so the existing item is updated and no
  // second one is created. The reply shows the stored name, not the one passed in.
  Json again = label;
  again["name"] = "МИЛКИС";
  again["data"] = {{"carbs", 11}};
  const ToolResult updated = saveItemTool(again, ctx);
  EXPECT_EQ(updated.content, "Обновлено в справочнике: Милкис (газ. напиток).");
  EXPECT_EQ(updated.extra["item"]["id"], (*item)["id"]);

  // Both refusals leave the catalogue alone: one type has no catalogue at all, and a name of
  // blanks counts as missing.
  EXPECT_EQ(saveItemTool({{"type", "glucose"}, {"name", "x"}}, ctx).content, "У типа «glucose» нет справочника.");
  EXPECT_EQ(saveItemTool({{"type", "food"}, {"name", " "}}, ctx).content, "Нет имени.");
}

TEST(CatalogueTools, SaveMeasure) {
  ToolFixture f;
  ToolContext ctx = f.turn("");
  struct Case {
    Json args;
    const char* content;
    bool failed;
  };
  // Names are trimmed and put in lower case, and amounts may be text. Only a boolean true marks a
  // measure as verified: the word "да" does not, so that reply keeps the warning. The last two
  // rows fail on the unit and on an amount of zero.
  const Case cases[] = {
      {{{"name", " Кружка "}, {"amount", "300"}, {"unit", "мл"}},
       "Мера сохранена: кружка = 300 мл (не выверена — посчитанное через неё будет допущением).", false},
      {{{"name", "стакан"}, {"amount", 250}, {"unit", "мл"}, {"verified", "да"}},
       "Мера сохранена: стакан = 250 мл (не выверена — посчитанное через неё будет допущением).", false},
      {{{"name", "ложка"}, {"amount", "12,5"}, {"unit", "г"}, {"verified", true}}, "Мера сохранена: ложка = 12,5 г.", false},
      {{{"name", "кувшин"}, {"amount", 1}, {"unit", "л"}}, "единица меры — г или мл", true},
      {{{"name", "кувшин"}, {"amount", 0}, {"unit", "мл"}}, "объём меры — положительное число", true},
  };
  for (const auto& c : cases) {
    const ToolResult result = saveMeasureTool(c.args, ctx);
    EXPECT_EQ(result.content, c.content);
    EXPECT_EQ(result.failed, c.failed) << c.content;
  }
  // Three of the five rows succeed, and the two failed ones must leave nothing behind.
  EXPECT_EQ(listMeasures(*f.repo).size(), 3u);
}

TEST(CatalogueTools, ScansTakeTheAttachmentsInTurn) {
  ToolFixture f;
  ToolContext ctx = f.turn("");
  EXPECT_EQ(saveScan({{"title", "Анализ"}, {"text", "Глюкоза 5,5"}}, ctx).content,
            "Вложения в этом ходе нет — сохранять нечего.");
  ctx.attachments = {{"att-1", "image/jpeg", "1.jpg", "data:,"}, {"att-2", "application/pdf", "2.pdf", "data:,"}};
  // A refused scan must not use up an attachment: the first successful call below still gets
  // att-1.
  EXPECT_EQ(saveScan({{"title", "Анализ"}, {"text", "  "}}, ctx).content, "Нет расшифровки (text).");
  std::vector<std::string> linked;
  // Three scans share two attachments. The first two take them in turn, and the third has none
  // left and stays with the last one, att-2.
  for (const char* title : {"Биохимия крови 02.07.2026", "", "Ещё"}) {
    const ToolResult result = saveScan({{"title", title}, {"text", "| Глюкоза | 5,5 |"}}, ctx);
    ASSERT_FALSE(result.failed);
    linked.push_back(f.repo->db().scalar("SELECT attachment_id FROM documents WHERE id = ?", {result.extra["scan"]["id"]})
                         .get<std::string>());
  }
  EXPECT_EQ(linked, (std::vector<std::string>{"att-1", "att-2", "att-2"}));
  // The empty title of the second scan is replaced by a default one.
  EXPECT_EQ(f.repo->db().scalar("SELECT count(*) FROM documents WHERE role = 'scan' AND title = 'Документ'"), 1);
  // The join goes through current_rev, so author and reason are read from the revision the
  // document now points to.
  EXPECT_EQ(f.repo->db().scalar("SELECT author || ':' || reason FROM document_revisions r JOIN documents d ON "
                                "d.current_rev = r.id WHERE d.title = 'Ещё'"),
            "ai:расшифровка снимка");
}

TEST(CatalogueTools, TypeChangeProposals) {
  ToolFixture f;
  ToolContext ctx = f.turn("");
  struct Case {
    Json args;
    const char* content;
  };
  // The first three rows are accepted, and the new field may come as JSON text instead of an
  // object. The others are refused for a required field, an unknown type and a blank reason. The
  // row for walk also lacks field_code, yet the unknown type is what gets reported.
  const Case cases[] = {
      {{{"type", "glucose"}, {"action", "add_option"}, {"field_code", "context"}, {"option", "после сна"}, {"reason", "r"}},
       "Предложено для «Сахар»: вариант «после сна» в context. Применится, когда пользователь примет в Профиль → Типы; "
       "до этого записывай без него."},
      {{{"type", "smoke"}, {"action", "add_field"}, {"field", R"({"code":"brand","name":"Марка","kind":"text"})"}, {"reason", "r"}},
       "Предложено для «Курево»: поле «Марка» (brand). Применится, когда пользователь примет в Профиль → Типы; до "
       "этого записывай без него."},
      {{{"type", "symptom"}, {"action", "hide_field"}, {"field_code", "where"}, {"reason", "r"}},
       "Предложено для «Симптом»: скрыть where. Применится, когда пользователь примет в Профиль → Типы; до этого "
       "записывай без него."},
      {{{"type", "glucose"}, {"action", "hide_field"}, {"field_code", "value"}, {"reason", "r"}},
       "обязательное поле не скрывается"},
      {{{"type", "walk"}, {"action", "hide_field"}, {"reason", "r"}}, "Нет типа «walk»."},
      {{{"type", "glucose"}, {"action", "hide_field"}, {"field_code", "device"}, {"reason", " "}},
       "Нужна причина: что не удалось записать без этого."},
  };
  for (const auto& c : cases) EXPECT_EQ(proposeTypeChange(c.args, ctx).content, c.content);
  // Only the accepted proposals are stored.
  EXPECT_EQ(listTypeProposals(*f.repo).size(), 3u);

  const Json offer = {{"code", "steps"}, {"name", "Шаги"}, {"fields", Json::array()}, {"reason", "третий раз"}};
  const ToolResult proposed = proposeType(offer, ctx);
  EXPECT_EQ(proposed.content, "Предложение показано пользователю. Тип появится, только если он согласится.");
  // The offer is handed on unchanged in extra, apart from the text meant for the model.
  EXPECT_EQ(proposed.extra["proposal"], offer);
}

}  // namespace
}  // namespace velun
