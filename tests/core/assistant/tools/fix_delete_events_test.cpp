/*
 * Corrects and deletes journal records through the assistant's tools, which act only on words the
 * user really said. A correction adds a new version that supersedes the old one, and a deletion
 * marks the whole chain of versions. The fixture's clock is moved between inserts, because the age
 * of a record decides whether it may be changed. Each tool reports successes and refusals together
 * in one reply.
 */
#include <gtest/gtest.h>

#include "core/assistant/tools/journal_tools.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/items.hpp"
#include "tool_fixture.hpp"

namespace velun {
namespace {

using testing::ToolFixture;

// Records are shown and addressed by the first eight characters of their id.
std::string id8(const std::string& id) { return id.substr(0, 8); }

// The tail of the refusal for old records; the test puts the opening bracket and the short id in
// front of it.
const char* kOlderThanADay =
    "] старше суток — ИИ записи старше дня не меняет и не удаляет. Если там правда ошибка, пользователь исправит её "
    "сам в журнале.";

TEST(FixEvents, OnlyRecordsTouchedWithinTheLastDayAreCorrected) {
  ToolFixture f;
  const std::string glucose = f.typeId("glucose");
  const char* two_days_ago = "2025-03-03T08:00:00.000+03:00";
  // The three records carry the same event time and differ only in when they were written. At
  // 09:00 on 5 March the untouched one was written about 49 hours ago and the corrected one an
  // hour ago, so the age limit must follow the time of writing, not the time of the event.
  f.setNow("2025-03-03T08:05:00+03:00");
  const std::string untouched = insertEvent(*f.repo, {{"type_id", glucose}, {"at", two_days_ago}, {"data", {{"value", 6.1}}}});
  const std::string first = insertEvent(*f.repo, {{"type_id", glucose}, {"at", two_days_ago}, {"data", {{"value", 7.1}}}});
  f.setNow("2025-03-05T08:00:00+03:00");
  const std::string corrected = insertEvent(
      *f.repo, {{"type_id", glucose}, {"at", two_days_ago}, {"data", {{"value", 7.2}}}, {"supersedes", first}});
  f.setNow("2025-03-05T09:00:00+03:00");

  ToolContext ctx = f.turn("там было 7,4, а не 7,2");
  // The four fixes share one call and are judged separately. The first quotes words the user did
  // not say, the second is valid, the third hits a record that is too old, and the fourth names an
  // unknown id.
  const ToolResult result = fixEvents(
      {{"fixes", {{{"id", id8(corrected)}, {"fields", {{"value", 8}}}, {"quote", "было 8"}},
                  {{"id", id8(corrected)}, {"fields", {{"value", "7,4"}}}, {"note", "перемерил"}, {"quote", "было 7,4"}},
                  {{"id", id8(untouched)}, {"fields", {{"value", 6.4}}}, {"quote", "было 7,4"}},
                  {{"id", "abcd1234"}, {"quote", "было 7,4"}}}}},
      ctx);
  // The result counts as failed although one fix was saved, so the text has to tell both halves
  // apart.
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.content,
            "Исправлено записей: 1.\n"
            "НЕ исправлено: glucose: quote «было 8» не найден в реплике дословно — записывай только сказанное | [" +
                id8(untouched) + kOlderThanADay + " | записи [abcd1234] нет");
  ASSERT_EQ(result.extra["saved"].size(), 1u);
  const Json& saved = result.extra["saved"][0];
  // The new version points at the one it replaces by full id, though the request gave only eight
  // characters.
  EXPECT_EQ(saved["supersedes"], corrected);
  EXPECT_EQ(saved["value"], 7.4);
  EXPECT_EQ(saved["at"], two_days_ago) << "the time stays unless a new one is given";
  EXPECT_EQ(saved["note"], "перемерил");
  EXPECT_EQ(saved["quote"], "было 7,4");
  EXPECT_EQ(saved["message_id"], "anchor-message");
  // The untouched record is one, and the chain from first through corrected to the saved version
  // is the other.
  EXPECT_EQ(f.journal().size(), 2u) << "one current version each";
}

TEST(FixEvents, ANewAmountOrNameCountsTheCatalogueAgain) {
  ToolFixture f;
  ItemOptions milkis;
  // The catalogue holds 12.5 g of carbs for 100 ml and a jar of 250 ml, so two jars are 500 ml and
  // 62.5 g.
  milkis.data = {{"carbs", 12.5}};
  milkis.basis_amount = 100;
  milkis.basis_unit = "мл";
  milkis.portion_name = "банка";
  milkis.portion_amount = 250;
  const Row item = createItem(*f.repo, f.typeId("food"), "Милкис", milkis);
  // The meal starts with carbs for one jar and with fat, which the catalogue item lacks. The
  // amount is marked as assumed, so the correction has something to clear.
  const std::string meal = insertEvent(*f.repo, {{"type_id", f.typeId("food")}, {"item_id", item["id"]},
                                                 {"data", {{"carbs", 31.3}, {"fat", 1}}}, {"assumed", {"amount"}}});
  ToolContext ctx = f.turn("не одну, а две банки");
  // The unit is given in the plural and must still be matched to the portion name. The full id
  // works as well as the short one.
  const ToolResult result =
      fixEvents({{"fixes", {{{"id", meal}, {"amount", 2}, {"amount_unit", "банки"}, {"quote", "две банки"}}}}}, ctx);
  ASSERT_FALSE(result.failed) << result.content;
  EXPECT_EQ(result.content, "Исправлено записей: 1.\n«Милкис»: 2 банки → посчитано как 500 мл (банка 250 мл)");
  const Json& saved = result.extra["saved"][0];
  EXPECT_EQ(saved["data"], Json({{"carbs", 62.5}, {"fat", 1}})) << "counted over the old values";
  EXPECT_EQ(saved["assumed"], Json::array()) << "the amount is now said";
  EXPECT_EQ(saved["item_name"], "Милкис");

  // The fix is aimed at the new version, since that is now the current one. An unknown item is
  // refused rather than created, because a new item needs its contents.
  const ToolResult unknown = fixEvents({{"fixes", {{{"id", saved["id"]}, {"item", "Пепси"}, {"quote", "две банки"}}}}}, ctx);
  EXPECT_EQ(unknown.content,
            "НЕ исправлено: [" + saved["id"].get<std::string>() + "]: «Пепси» в справочнике нет — дай item_new с составом");
  EXPECT_EQ(fixEvents({{"fixes", Json::array()}}, ctx).content, "Ничего не исправлено.");
}

TEST(DeleteEvents, DeletesARecordWithEveryVersionItReplaced) {
  ToolFixture f;
  const std::string glucose = f.typeId("glucose");
  const char* at = "2025-03-05T08:00:00.000+03:00";
  const std::string first = insertEvent(*f.repo, {{"type_id", glucose}, {"at", at}, {"data", {{"value", 6.1}}}});
  const std::string second =
      insertEvent(*f.repo, {{"type_id", glucose}, {"at", at}, {"data", {{"value", 6.4}}}, {"supersedes", first}});
  const std::string third =
      insertEvent(*f.repo, {{"type_id", glucose}, {"at", at}, {"data", {{"value", 6.7}}}, {"supersedes", second}});

  ToolContext ctx = f.turn("Удали утренний сахар, это ошибка");
  // The quote is tested against the user's message: "вечерний" was never said there, so a valid id
  // alone deletes nothing.
  EXPECT_EQ(deleteEvents({{"ids", {id8(third)}}, {"quote", "удали вечерний"}}, ctx).content,
            "quote не найден в словах пользователя — удаляется только по ним.");
  EXPECT_EQ(deleteEvents({{"ids", Json::array()}, {"quote", "удали"}}, ctx).content, "ids пуст.");

  // Ids may come as plain strings or as objects with event_id. The quote is matched without regard
  // to case or outer blanks, and the unknown id does not stop the other from being deleted.
  const ToolResult result =
      deleteEvents({{"ids", {Json{{"event_id", id8(third)}}, "ffff0000"}}, {"quote", " удали утренний сахар"}}, ctx);
  EXPECT_FALSE(result.failed);
  EXPECT_EQ(result.content, "Удалено: [" + id8(third) + "] Сахар 08:00 (6,7).\nНе найдено: [ffff0000] нет");
  EXPECT_EQ(result.extra["deleted"], Json::array({third}));
  // The rows stay in the table, marked as deleted, including the two replaced versions. If only
  // the third were marked, an older value could come back as current. The reply lists just the id
  // that was asked for.
  EXPECT_EQ(f.repo->db().scalar("SELECT count(*) FROM events WHERE deleted = 1"), 3);
  // A repeated deletion finds no live record under that id, and a call that deletes nothing counts
  // as failed.
  EXPECT_TRUE(deleteEvents({{"ids", {id8(third)}}, {"quote", "удали"}}, ctx).failed) << "nothing left to delete";
}

}  // namespace
}  // namespace velun
