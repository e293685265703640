/*
 * Checks the tools that let the assistant look things up: reading the journal as single records or
 * by days, and listing a catalogue's names. Tests fill the repository directly through insertEvent
 * and createItem, then compare the text the tool returns, including its counts, order and number
 * format. The dates in the expected text depend on the fixture's clock, since a period given
 * without an end runs up to its current day.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/assistant/tools/journal_tools.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/items.hpp"
#include "tool_fixture.hpp"

namespace velun {
namespace {

using testing::ToolFixture;

// A newline at the end gives no extra empty line, because getline stops at the end of the stream.
// That keeps the line counts exact.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(ReadJournal, ALongPeriodShowsTheLast300WithAHint) {
  ToolFixture f;
  const std::string glucose = f.typeId("glucose");
  const TimePoint start = *parseIsoTime("2025-03-01T00:00:00+03:00");
  // One transaction around all the inserts spares a commit for each of the 400 records.
  f.db().transaction([&] {
    // One record every 15 minutes makes 400 of them span just under 100 hours, from 00:00 on 1
    // March to 03:45 on 5 March. Values cycle from 5 to 5.9, so a record whose index is a multiple
    // of ten has exactly 5.
    for (int idx = 0; idx < 400; ++idx) {
      insertEvent(*f.repo, {{"type_id", glucose},
                            {"at", localIsoTime(start + std::chrono::minutes(15 * idx))},
                            {"data", {{"value", 5 + idx % 10 * 0.1}}}});
    }
  });
  ToolContext ctx = f.turn("");
  const ToolResult result = readJournal({{"from", "2025-03-01"}}, ctx);
  const auto lines = linesOf(result.content);
  // The header, the hint and 300 records. The header still counts all 400; the cut drops the
  // oldest 100, so the first one shown has index 100. Its line starts with an eight-character id
  // in brackets, ten characters in all, which the check below skips because ids differ between
  // runs.
  ASSERT_EQ(lines.size(), 302u);
  EXPECT_EQ(lines[0], "Журнал 01.03–05.03: записей 400.");
  EXPECT_EQ(lines[1],
            "Показаны последние 300 из 400 — сузь период, вид (type) или имя (item), или возьми mode=daily.");
  // The 101st record, 25 hours after the first.
  EXPECT_EQ(lines[2].substr(10), " 02.03 01:00 Сахар (value=5)") << lines[2];
}

TEST(ReadJournal, ByDaysFilteredAndRefused) {
  ToolFixture f;
  const Row buckwheat = createItem(*f.repo, f.typeId("food"), "Гречка");
  // Inserts one record and returns its id. Keys in extra are merged last and would replace those
  // set here.
  const auto add = [&](const char* code, const char* at, const Json& data, const Json& extra = Json::object()) {
    Json record = {{"type_id", f.typeId(code)}, {"at", at}, {"data", data}};
    record.update(extra);
    return insertEvent(*f.repo, record);
  };
  add("glucose", "2025-03-04T08:00:00.000+03:00", {{"value", 6}});
  add("glucose", "2025-03-04T14:00:00.000+03:00", {{"value", 7}});
  const std::string meal = add("food", "2025-03-04T12:00:00.000+03:00", {{"carbs", 30}},
                               {{"item_id", buckwheat["id"]}, {"amount", 150}, {"amount_unit", "г"}, {"note", "с маслом"}});
  add("food", "2025-03-04T19:00:00.000+03:00", {{"carbs", 20}});
  add("glucose", "2025-03-05T07:00:00.000+03:00", {{"value", 5.5}});
  // This is earlier than that day's glucose, yet the daily view puts "Сахар" before "Сон": lines
  // within a day do not follow the records' times.
  add("sleep", "2025-03-05T06:30:00.000+03:00", {{"what", "проснулся"}});

  ToolContext ctx = f.turn("");
  // Each type is summed up in its own way: glucose as average and range, (6 + 7) / 2 = 6,5; food
  // as a total, 30 + 20 = 50 г; sleep as a bare count.
  EXPECT_EQ(readJournal({{"from", "2025-03-04"}, {"to", "2025-03-05"}, {"mode", "daily"}}, ctx).content,
            "Журнал 04.03–05.03: записей 6.\n"
            "По дням:\n"
            "04.03 Сахар: 2 зап., ср 6,5 (6–7) ммоль/л\n"
            "04.03 Еда: 2 зап., всего 50 г\n"
            "05.03 Сахар: 1 зап., ср 5,5 (5,5–5,5) ммоль/л\n"
            "05.03 Сон: 1 зап.");
  // The start may carry a clock time. "ГРЕЧ" matches part of "Гречка" in any case, and the 19:00
  // meal drops out because it has no item. The id prefix in the answer is what other tools accept.
  EXPECT_EQ(readJournal({{"from", "2025-03-04 10:00"}, {"type", "food"}, {"item", "ГРЕЧ"}}, ctx).content,
            "Журнал 04.03–05.03, Еда, «ГРЕЧ»: записей 1.\n[" + meal.substr(0, 8) +
                "] 04.03 12:00 Еда Гречка 150 г (carbs=30) — с маслом");
  EXPECT_EQ(readJournal({{"from", "2025-02-01"}, {"to", "2025-02-02"}}, ctx).content,
            "Журнал 01.02–02.02: записей 0. Ничего нет.");

  struct Refusal {
    Json args;
    const char* text;
  };
  // An absent start and an unreadable one get the same answer. An end before the start is refused
  // and not swapped.
  const Refusal refusals[] = {
      {Json::object(), "Нужно from — дата начала: YYYY-MM-DD."},
      {{{"from", "вчера"}}, "Нужно from — дата начала: YYYY-MM-DD."},
      {{{"from", "2025-03-05"}, {"to", "2025-03-04"}}, "to — дата конца (YYYY-MM-DD, включительно), позже from."},
  };
  for (const auto& refusal : refusals) {
    const ToolResult result = readJournal(refusal.args, ctx);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.content, refusal.text) << refusal.args;
  }
  // rfind with position 0 tests for a prefix, so the type list may grow without breaking this.
  EXPECT_EQ(readJournal({{"from", "2025-03-04"}, {"type", "walk"}}, ctx).content.rfind("Нет вида «walk». Виды: glucose, food,", 0),
            0u);
}

TEST(ListItems, NamesRankedByLikenessThenUse) {
  ToolFixture f;
  const std::string food = f.typeId("food");
  ItemOptions boiled;
  // The alias equals the query used below, so this item matches exactly through its alias and not
  // through its name.
  boiled.aliases = {"гречка"};
  const Row boiled_row = createItem(*f.repo, food, "Гречка отварная", boiled);
  const Row fried = createItem(*f.repo, food, "Гречка жареная");
  createItem(*f.repo, food, "Гречневая каша");
  createItem(*f.repo, food, "Кофе");
  // The fried one gets two records, the latest on 5 March; the boiled one gets one, on 4 March.
  // The other two names stay unused.
  for (const auto& [item, at] : {std::pair{boiled_row, "2025-03-04T12:00:00+03:00"}, std::pair{fried, "2025-03-03T12:00:00+03:00"},
                                 std::pair{fried, "2025-03-05T08:00:00+03:00"}}) {
    insertEvent(*f.repo, {{"type_id", food}, {"item_id", item["id"]}, {"at", at}, {"data", {{"carbs", 20}}}});
  }
  ToolContext ctx = f.turn("");
  // The exact alias does not lift the boiled one above the fried one, which has more and later
  // records. "Гречневая каша" does not contain "гречка" but is similar enough to be listed, below
  // both; "Кофе" is not, hence 3 of 4.
  EXPECT_EQ(listItemsTool({{"type", "food"}, {"query", "гречка"}}, ctx).content,
            "Справочник «Еда», похожие на «гречка»: 3 из 4.\n"
            "- «Гречка жареная» — записей 2, последняя 05.03\n"
            "- «Гречка отварная» (ещё: гречка) — записей 1, последняя 04.03\n"
            "- «Гречневая каша» — записей нет");
  EXPECT_EQ(listItemsTool({{"type", "food"}}, ctx).content,
            "Справочник «Еда»: 4 имён, сначала недавние.\n"
            "- «Гречка жареная» — записей 2, последняя 05.03\n"
            "- «Гречка отварная» (ещё: гречка) — записей 1, последняя 04.03\n"
            "- «Гречневая каша» — записей нет\n"
            "- «Кофе» — записей нет");
  EXPECT_EQ(listItemsTool({{"type", "food"}, {"query", "чай"}}, ctx).content,
            "Справочник «Еда», похожие на «чай»: 0 из 4. Ничего похожего — тогда имя новое.");
  EXPECT_EQ(listItemsTool({{"type", "glucose"}}, ctx).content, "У вида «Сахар» нет справочника.");
  // The hint names only types that have a catalogue, so it starts with food, where readJournal's
  // hint for the same unknown type starts with glucose.
  const ToolResult unknown = listItemsTool({{"type", "walk"}}, ctx);
  EXPECT_TRUE(unknown.failed);
  EXPECT_EQ(unknown.content.rfind("Нет вида «walk». Виды со справочником: food, med,", 0), 0u) << unknown.content;
}

}  // namespace
}  // namespace velun
