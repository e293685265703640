/*
 * Checks recordEvents, which turns the assistant's structured events into journal records. An
 * event passes through a quote check against the user's words, time resolution, and a catalogue
 * lookup that works out its fields from the amount; one that fails is refused with a reason while
 * the others in the call are still saved. The answer text tells the assistant what was saved,
 * assumed or refused, and the extra JSON carries the same for the program. Later tests cover what
 * a saved record sets off: closed predictions, reminders and goal lines. Imports follow their own
 * rules for time and source.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/assistant/tools/journal_tools.hpp"
#include "core/journal/items.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/predictions.hpp"
#include "core/reminders/reminders.hpp"
#include "tool_fixture.hpp"

namespace velun {
namespace {

using testing::ToolFixture;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A record lists the names of its guessed fields under "assumed". A record without that list
// counts as having no guesses.
bool amountAssumed(const Row& event) {
  const Json assumed = event.value("assumed", Json::array());
  return std::find(assumed.begin(), assumed.end(), Json("amount")) != assumed.end();
}

// A catalogue with a drink sold in cans and a tea poured by an unmeasured cup.
class RecordEvents : public ::testing::Test, public ToolFixture {
 protected:
  // Runs anew for each test, because googletest builds a fresh fixture object every time.
  // Composition is given per 100 мл: the drink also has a 250 мл can as its portion, while the tea
  // has none and depends on the general measure "кружка".
  RecordEvents() {
    ItemOptions milkis;
    milkis.data = {{"carbs", 12.5}, {"kcal", 51.2}};
    milkis.basis_amount = 100;
    milkis.basis_unit = "мл";
    milkis.portion_name = "банка";
    milkis.portion_amount = 250;
    milkis.portion_unit = "мл";
    createItem(*repo, typeId("food"), "Милкис", milkis);
    ItemOptions tea;
    tea.data = {{"carbs", 5}};
    tea.basis_amount = 100;
    tea.basis_unit = "мл";
    createItem(*repo, typeId("food"), "Чай с сахаром", tea);
    saveMeasure(*repo, {{"name", "кружка"}, {"amount", 300}, {"unit", "мл"}});
  }
};

TEST_F(RecordEvents, CatalogueFieldsAreCountedFromTheAmount) {
  struct Case {
    Json event;
    double carbs;
    bool assumed;
    const char* note;
  };
  // Amounts are converted to the basis unit and then scaled. Two cans are 500 мл, 12.5 × 5 = 62.5.
  // With no amount one can is assumed: 12.5 × 2.5 = 31.25, stored as 31.3. Two cups are 600 мл, 5
  // × 6 = 30, and this counts as an assumption although the user gave a number, because the cup's
  // volume is unverified. The plural forms "банки" and "кружки" must find the singular names.
  const Case cases[] = {
      {{{"type", "food"}, {"item", "милкис"}, {"amount", 2}, {"amount_unit", "банки"}, {"quote", "2 банки милкиса"}},
       62.5, false, "«Милкис»: 2 банки → посчитано как 500 мл (банка 250 мл)"},
      {{{"type", "food"}, {"item", "Милкис"}, {"quote", "милкиса"}},
       31.3, true, "«Милкис»: без количества → посчитано как 250 мл (одна банка) — помечено допущением"},
      {{{"type", "food"}, {"item", "Чай с сахаром"}, {"amount", "2"}, {"amount_unit", "кружки"}, {"quote", "2 кружки чая"}},
       30, true, "«Чай с сахаром»: 2 кружки → посчитано как 600 мл (кружка 300 мл, мера не выверена) — помечено допущением"},
  };
  for (const auto& c : cases) {
    ToolContext ctx = turn("выпил 2 банки милкиса и 2 кружки чая");
    const ToolResult result = recordEvents({{"events", {c.event}}}, ctx);
    EXPECT_FALSE(result.failed) << result.content;
    EXPECT_TRUE(has(result.content, c.note)) << result.content;
    ASSERT_EQ(result.extra["saved"].size(), 1u);
    const Json& saved = result.extra["saved"][0];
    EXPECT_EQ(saved["data"]["carbs"], c.carbs) << c.note;
    EXPECT_EQ(amountAssumed(saved), c.assumed) << c.note;
    EXPECT_EQ(saved["value"], c.carbs) << "the main field is the record's value";
  }
}

// The 20 is the amount for the whole can, so it must not be scaled from 100 мл. Being text, it
// also has to be converted to a number. The field the user did not mention is still calculated:
// 51.2 × 2.5 = 128.
TEST_F(RecordEvents, ValuesTheUserNamedWinOverTheCatalogue) {
  ToolContext ctx = turn("выпил банку милкиса, там 20 г углеводов");
  const ToolResult result = recordEvents(
      {{"events", {{{"type", "food"}, {"item", "Милкис"}, {"amount", 1}, {"amount_unit", "банка"},
                    {"fields", {{"carbs", "20"}}}, {"quote", "банку милкиса, там 20 г углеводов"}}}}},
      ctx);
  ASSERT_FALSE(result.failed) << result.content;
  EXPECT_EQ(result.extra["saved"][0]["data"]["carbs"], 20);
  EXPECT_EQ(result.extra["saved"][0]["data"]["kcal"], 128) << "the rest still comes from the catalogue";
}

TEST_F(RecordEvents, TimesFollowTheTimeRules) {
  // One moment of speaking with the time and span given for the event. A null stored_at marks a
  // row that must be refused, and then the refusal text is compared.
  struct Case {
    const char* now;
    Json at;
    Json from;
    const char* stored_at;    // null when refused
    const char* stored_from;  // null when no span
    const char* refusal;
  };
  // A bare clock time means its latest occurrence: 23:50 said at 00:05 goes to the previous day,
  // and a span ending at 06:00 that starts at 23:00 starts the evening before. A full date is not
  // shifted, so 00:35 is refused as future. In the last row 25 February to 5 March is eight days,
  // over the one-week limit for a span.
  const Case cases[] = {
      {"2025-03-05T00:05:00+03:00", "23:50", nullptr, "2025-03-04T23:50:00.000+03:00", nullptr, ""},
      {"2025-03-05T00:05:00+03:00", "2025-03-05T00:35:00+03:00", nullptr, nullptr, nullptr,
       "время 00:35 ещё не наступило (сейчас 00:05) — событие из будущего не записывается"},
      {"2025-03-05T06:10:00+03:00", "06:00", "23:00", "2025-03-05T06:00:00.000+03:00", "2025-03-04T23:00:00.000+03:00", ""},
      {"2025-03-05T06:10:00+03:00", "06:00", "2025-02-25T06:00:00+03:00", nullptr, nullptr,
       "не понял начало отрезка «2025-02-25T06:00:00+03:00» (или оно позже конца, или отрезок длиннее недели)"},
  };
  for (const auto& c : cases) {
    // The clock is set before the turn is made, so that the turn belongs to this row's moment.
    setNow(c.now);
    ToolContext ctx = turn("курил 6 штук");
    const ToolResult result = recordEvents(
        {{"events", {{{"type", "smoke"}, {"fields", {{"value", 6}}}, {"at", c.at}, {"from", c.from}, {"quote", "курил 6 штук"}}}}},
        ctx);
    // A refused call still returns "saved" as an empty list. The continue keeps the checks below
    // from indexing into it.
    if (!c.stored_at) {
      EXPECT_TRUE(result.failed);
      EXPECT_EQ(result.content, std::string("НЕ записано, исправь и вызови снова: ") + c.refusal);
      EXPECT_EQ(result.extra["saved"].size(), 0u);
      continue;
    }
    ASSERT_EQ(result.extra["saved"].size(), 1u) << result.content;
    EXPECT_EQ(result.extra["saved"][0]["at"], c.stored_at);
    // A record without a span holds null here; passing null as "from" is the same as giving no
    // start.
    EXPECT_EQ(result.extra["saved"][0]["at_from"], c.stored_from ? Json(c.stored_from) : Json());
  }
}

// The turn has double spaces, a capital letter and "Ё", while the accepted quote has none of them:
// the comparison ignores spacing, case and the difference between "ё" and "е".
TEST_F(RecordEvents, OnlyTheUsersOwnWordsAreWritten) {
  ToolContext ctx = turn("Сахар  6,1 после  Ёлки");
  // Four events in one call: a good one, one with a number the user did not say, one with a true
  // quote but an unknown food, and one with both an unknown type and no quote.
  const ToolResult result = recordEvents(
      {{"events",
        {{{"type", "glucose"}, {"fields", {{"value", 6.1}}}, {"quote", "сахар 6,1 после елки"}},
         {{"type", "glucose"}, {"fields", {{"value", 7.2}}}, {"quote", "сахар 7,2"}},
         {{"type", "food"}, {"item", "Пирожок"}, {"quote", "после ёлки"}},
         {{"type", "walk"}, {"quote", ""}}}}},
      ctx);
  // One refusal marks the whole call as failed even though a record was saved, so the caller must
  // look at "saved" before repeating anything.
  EXPECT_TRUE(result.failed);
  EXPECT_TRUE(result.extra[kNeedsAnswer].get<bool>());
  ASSERT_EQ(result.extra["saved"].size(), 1u);
  const Json& saved = result.extra["saved"][0];
  EXPECT_EQ(saved["value"], 6.1);
  // The quote is kept as the assistant sent it, not in the spelling of the reply.
  EXPECT_EQ(saved["quote"], "сахар 6,1 после елки");
  EXPECT_EQ(saved["message_id"], "anchor-message");
  EXPECT_EQ(saved["created_by"], "ai");
  const std::string id8 = saved["id"].get<std::string>().substr(0, 8);
  // Refused events are divided by " | ", and several faults of one event by "; ", so the last
  // event reports both of its faults at once.
  EXPECT_EQ(result.content,
            "Записано: [" + id8 + "] Сахар.\n"
            "НЕ записано, исправь и вызови снова: glucose: quote «сахар 7,2» не найден в реплике дословно — записывай "
            "только сказанное | food: «Пирожок» нет в справочнике — дай item_new с оценкой состава на basis_amount "
            "basis_unit | нет типа «walk»; walk: нет quote");
  EXPECT_EQ(journal().size(), 1u);
  EXPECT_FALSE(findItem(*repo, typeId("food"), "Пирожок")) << "a refused record creates no name";
}

TEST_F(RecordEvents, ANewNameIsShownNextToSimilarOnes) {
  // The first call puts a similar name with one record into the catalogue; the second call's
  // warning has to find it.
  ToolContext first = turn("гречка отварная 150 г");
  ASSERT_FALSE(recordEvents({{"events", {{{"type", "food"}, {"item", "Гречка отварная"}, {"amount", 150}, {"amount_unit", "г"},
                                           {"item_new", {{"basis_amount", 100}, {"basis_unit", "г"}, {"data", {{"carbs", 20}}}}},
                                           {"quote", "гречка отварная 150 г"}}}}},
                            first)
                   .failed);
  ToolContext ctx = turn("гречка с молоком");
  // The new item describes its composition per 100 г and a plate of 250 with no unit, and the
  // event has no amount. One plate is therefore assumed.
  const ToolResult result = recordEvents(
      {{"events", {{{"type", "food"}, {"item", "Гречка с молоком"},
                    {"item_new", {{"basis_amount", 100}, {"basis_unit", "г"}, {"data", {{"carbs", "15,5"}}},
                                  {"portion_name", "тарелка"}, {"portion_amount", 250}}},
                    {"quote", "гречка с молоком"}}}}},
      ctx);
  ASSERT_FALSE(result.failed) << result.content;
  const std::string id8 = result.extra["saved"][0]["id"].get<std::string>().substr(0, 8);
  // The new name is saved at once, and the similar one is offered with its use count and last
  // date, so that the assistant can move the record if both mean the same food.
  EXPECT_EQ(result.content,
            "Записано: [" + id8 + "] Еда Гречка с молоком (новое имя в справочнике).\n"
            "«Гречка с молоком» — НОВОЕ имя в справочнике «Еда». Похожие, что уже есть: «Гречка отварная» — записей 1, "
            "последняя 05.03. Если это то же самое — переложи запись под прежнее имя (fix_events, item) и скажи "
            "пользователю.\n"
            "«Гречка с молоком»: без количества → посчитано как 250 г (одна тарелка) — помечено допущением");
  ASSERT_EQ(result.extra["newItems"].size(), 1u);
  EXPECT_EQ(result.extra["newItems"][0]["name"], "Гречка с молоком");
  auto item = findItem(*repo, typeId("food"), "гречка с молоком");
  // Must hold before the optional is dereferenced. The lookup used lower case, so it also shows
  // that names are found regardless of case.
  ASSERT_TRUE(item);
  EXPECT_EQ((*item)["source"], "оценка ИИ");
  // The portion had no unit of its own and took the one of the basis.
  EXPECT_EQ((*item)["portion_unit"], "г");
  // 15.5 per 100 г times 2.5 is 38.75, stored as 38.8; the comma in "15,5" is read as a decimal
  // point.
  EXPECT_EQ(result.extra["saved"][0]["data"]["carbs"], 38.8);
}

TEST_F(RecordEvents, AReadingClosesTheOpenPrediction) {
  addPrediction(*repo, {{"type_id", typeId("glucose")}, {"low", 6}, {"high", 8}, {"criteria", "выше 8 — каша виновата"}});
  // Puts the reading five minutes after the prediction it is meant to close.
  clock.advance(std::chrono::minutes(5));
  ToolContext ctx = turn("сахар 8,4");
  const ToolResult result =
      recordEvents({{"events", {{{"type", "glucose"}, {"fields", {{"value", "8,4"}}}, {"quote", "сахар 8,4"}}}}}, ctx);
  EXPECT_FALSE(result.failed);
  // The reading is compared with the predicted range 6 to 8, and the miss is the distance to the
  // nearer bound: 8.4 − 8 = 0.4. The criterion is repeated so that the assistant can judge the
  // outcome.
  EXPECT_TRUE(has(result.content, "\n[Прогнозы закрылись] 6–8 → 8,4: промах на 0,4. Критерий был: выше 8 — каша виновата"))
      << result.content;
  ASSERT_EQ(result.extra["closedPreds"].size(), 1u);
  EXPECT_EQ(result.extra["closedPreds"][0]["result"], "miss");
  // An answer can be needed without a failure: here the closed prediction is what has to be told.
  EXPECT_TRUE(result.extra[kNeedsAnswer].get<bool>());
}

TEST_F(RecordEvents, AQuoteFromAQueuedReplyTakesThatReplysMessageAndTime) {
  ToolContext ctx = turn("сахар 7,5 натощак\nвыпил кофе\nи сейчас сахар 6,0");
  // The turn's text joins the replies, while the queue keeps each earlier one with its own message
  // id and time. newText is the part that belongs to the turn's own message.
  ctx.queue = {{"q1", "сахар 7,5 натощак", "2025-03-05T07:00:00.000+03:00"},
               {"q2", "выпил кофе", "2025-03-05T08:00:00.000+03:00"}};
  ctx.newText = "и сейчас сахар 6,0";
  // A null time leaves the key out, which makes the tool take the time of the reply that the quote
  // is found in.
  const auto record = [&](const Json& at, const char* value, const char* quote) {
    Json event = {{"type", "glucose"}, {"fields", {{"value", value}}}, {"quote", quote}};
    if (!at.is_null()) event["at"] = at;
    return recordEvents({{"events", {event}}}, ctx);
  };
  ToolResult queued = record(nullptr, "7,5", "сахар 7,5");
  ASSERT_FALSE(queued.failed) << queued.content;
  EXPECT_EQ(queued.extra["saved"][0]["at"], "2025-03-05T07:00:00.000+03:00");
  EXPECT_EQ(queued.extra["saved"][0]["message_id"], "q1");

  // The clock time is resolved against the queued reply, sent at 07:00, and so gives ten minutes
  // before it.
  ToolResult earlier = record("06:50", "7,5", "сахар 7,5");
  EXPECT_EQ(earlier.extra["saved"][0]["at"], "2025-03-05T06:50:00.000+03:00") << "on the reply's day";

  ToolResult ahead = record("2025-03-05T07:30:00+03:00", "7,5", "сахар 7,5");
  EXPECT_TRUE(ahead.failed) << "half an hour after that reply is its future, though the turn is later";
  EXPECT_TRUE(has(ahead.content, "время 07:30 ещё не наступило (сейчас 07:00)")) << ahead.content;

  // This quote is found in the newest text and not in the queue, so the turn's own time and
  // message apply.
  ToolResult fresh = record(nullptr, "6,0", "сахар 6,0");
  EXPECT_EQ(fresh.extra["saved"][0]["at"], "2025-03-05T09:00:00.000+03:00");
  EXPECT_EQ(fresh.extra["saved"][0]["message_id"], "anchor-message");
}

TEST_F(RecordEvents, ValuesReadFromAnAttachment) {
  ToolContext ctx = turn("вот анализ");
  // The quoted line is in the picture and not in the user's words "вот анализ". from_attachment
  // lifts the check against the words, but in return it needs an attachment in the turn.
  const Json event = {{"type", "lab"}, {"item", "Гемоглобин"}, {"fields", {{"value", 132}}}, {"quote", "Гемоглобин 132 г/л"},
                      {"from_attachment", true}};
  const ToolResult without = recordEvents({{"events", {event}}}, ctx);
  EXPECT_EQ(without.content, "НЕ записано, исправь и вызови снова: lab: from_attachment без вложения");

  // The same event and context are used again, so the attachment alone makes the difference
  // between refusal and success.
  ctx.attachments = {{"att-1", "image/jpeg", "анализ.jpg", "data:image/jpeg;base64,AA=="}};
  const ToolResult with = recordEvents({{"events", {event}}}, ctx);
  ASSERT_FALSE(with.failed) << with.content;
  EXPECT_EQ(with.extra["saved"][0]["attachment_id"], "att-1");
  // Lists ids of records whose values came from the attachment, apart from those taken from the
  // user's words.
  EXPECT_EQ(with.extra["fromAttachment"], Json::array({with.extra["saved"][0]["id"]}));
}

TEST_F(RecordEvents, RemindersAndGoalsAddTheirLinesAndImportsKeepTheirOwnRules) {
  // Connects reminders to saved events. The automatic closing checked below relies on this, so it
  // has to come before the record is made.
  installReminderHooks(*shared);
  // 09:00: one waits for this reading, one rang at 08:30 about the same thing, one is about something else.
  const std::string waiting = addReminder(*repo, {.at = "2025-03-05T09:10:00.000+03:00", .text = "замерить сахар", .expects = "glucose"});
  const std::string rang = addReminder(*repo, {.at = "2025-03-05T08:30:00.000+03:00", .text = "сахар после еды"});
  // Sets the state of a reminder that has rung but was not acknowledged, without moving the clock.
  setReminder(*repo, rang, {{"status", "fired"}, {"fired_at", "2025-03-05T08:30:00.000+03:00"}});
  addReminder(*repo, {.at = "2025-03-05T09:30:00.000+03:00", .text = "таблетка"});
  ToolContext ctx = turn("сахар 5,5");
  // A fixed line stands in for the goal calculation, so this test covers only where the line is
  // placed in the answer.
  ctx.hooks.goalNudges = [](Repository&, const std::vector<std::string>&, TimePoint) {
    return std::vector<std::string>{"«Сахар в норме»: третий день подряд. 3 из 7"};
  };
  const Json event = {{"type", "glucose"}, {"fields", {{"value", 5.5}}}, {"quote", "сахар 5,5"}};
  const ToolResult result = recordEvents({{"events", {event}}}, ctx);
  const std::string id8 = result.extra["saved"][0]["id"].get<std::string>().substr(0, 8);
  // The extra lines follow the saved record in a set order: goal, closed reminders, open ones
  // nearby. The reminder that rang about sugar is offered for closing and not closed, since it has
  // no "expects"; the tablet reminder is unrelated and does not appear.
  EXPECT_EQ(result.content,
            "Записано: [" + id8 + "] Сахар.\n"
            "[Цель — повод сказать одной строкой в конце ответа] «Сахар в норме»: третий день подряд. 3 из 7.\n"
            "[Напоминания закрылись сами — записи пришли] [" + waiting.substr(0, 8) + "] замерить сахар\n"
            "[Открытые напоминания рядом — если записанное их выполняет, закрой: cancel_reminder {id, done: true}; не "
            "выполняет — не трогай] [" + rang.substr(0, 8) + "] ср 05.03 (сегодня) 08:30 сахар после еды (прозвенело, не отмечено)");
  EXPECT_EQ(result.extra["remindersClosed"], Json::array({"замерить сахар"})) << "the chat shows the bare text";
  EXPECT_TRUE(repo->autoClosed().empty()) << "taken by the call whose record closed it";
  EXPECT_EQ(getReminder(*repo, waiting)->at("status"), "done");
  EXPECT_TRUE(result.extra[kNeedsAnswer].get<bool>());

  // The same event without a time was fine in a live turn. In an import it is refused, because the
  // current moment says nothing about when an old entry happened.
  ToolContext import = turn("05.03 сахар 5,5 в 7 утра");
  import.importing = true;
  const ToolResult no_time = recordEvents({{"events", {event}}}, import);
  EXPECT_EQ(no_time.content,
            "НЕ записано, исправь и вызови снова: glucose: при импорте нужно время (at) — «сейчас» для истории неверно");
  // Quotes are checked in imports as well, against the source text; "сахар 6" does not occur in
  // "сахар 5,5".
  Json other = event;
  other["quote"] = "сахар 6";
  other["at"] = "2025-03-05T07:00:00+03:00";
  EXPECT_TRUE(has(recordEvents({{"events", {other}}}, import).content, "glucose: quote «сахар 6» не найден в источнике дословно"));
  Json timed = event;
  // A day after the fixture's current date, which a live turn would refuse as future.
  timed["at"] = "2025-03-06T07:00:00+03:00";
  const ToolResult imported = recordEvents({{"events", {timed}}}, import);
  ASSERT_FALSE(imported.failed) << "imports are not checked against the future";
  EXPECT_EQ(imported.extra["saved"][0]["origin"], "import");
}

}  // namespace
}  // namespace velun
