/*
 * Stores messages and events in a diary, then compares the JSON that chatView builds from them
 * with the exact Russian text, labels and nulls expected. The fixture brings a repository and a
 * clock moved by hand, so times such as 09:00 can be spelled out. Tests write first and call
 * view() again afterwards, because a result taken earlier does not follow later writes. The last
 * test needs no repository and checks how chipText shortens a text.
 */
#include "core/assistant/chat_view.hpp"

#include <gtest/gtest.h>

#include "core/assistant/chat_presets.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/types.hpp"
#include "core/storage/chat_messages.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

class ChatViewTest : public ::testing::Test {
 protected:
  std::string typeId(const char* code) {
    for (const Row& type : loadTypes(*fx.repo)) {
      if (type["code"] == code) return type["id"];
    }
    return "";
  }
  // The event is tied to its reply by message_id, and that link is what later puts its chip on a
  // chat row. It takes the clock's current time, so a record made two minutes after the 09:00
  // start is stamped 09:02.
  std::string sugar(double value, const std::string& message_id) {
    return insertEvent(*fx.repo, {{"type_id", typeId("glucose")},
                                  {"at", fx.repo->nowIso()},
                                  {"data", {{"value", value}}},
                                  {"message_id", message_id}});
  }
  Json view(bool show_test = false) { return chatView(*fx.repo, {.limit = 100, .showTest = show_test}); }
  void later(int minutes) { fx.clock.advance(std::chrono::minutes(minutes)); }

  testing::RepoFixture fx;
};

TEST_F(ChatViewTest, AnAnswerShowsTheRecordsOfItsRepliesAndItsTextAsSafeHtml) {
  Repository& repo = *fx.repo;
  const Json empty = view();
  EXPECT_EQ(empty["title"], "Чат");
  EXPECT_EQ(empty["date"], "среда, 5 марта");
  EXPECT_FALSE(empty["hint"].is_null());

  // A reply parsed later (`done`) and the reply of the turn itself both feed the next answer.
  const auto queued = addMessage(repo, "user", "утром 5,8", {{"parse_status", "done"}});
  sugar(5.8, queued);
  later(1);
  const auto own = addMessage(repo, "user", "сахар 6,2");
  sugar(6.2, own);
  addMessage(repo, "assistant", "**Записал**. <script>alert(1)</script> <img src=x onerror=alert(1)>",
             {{"cost", 0.4234}});
  later(1);
  const auto quick = addMessage(repo, "quick", "Сахар 7");
  sugar(7, quick);

  // Copied by value, because view() returns a temporary that is gone at the end of the statement.
  // The order is queued, own, answer, quick, hence rows[2] for the answer.
  const Json rows = view()["messages"];
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(view()["hint"].is_null());
  const Json& answer = rows[2];
  EXPECT_EQ(answer["role"], "assistant");
  // Records of both replies share one journal entry instead of getting one per reply, with the
  // older record's chip first.
  ASSERT_EQ(answer["destinations"].size(), 1u);
  EXPECT_EQ(answer["destinations"][0]["label"], "Журнал");
  ASSERT_EQ(answer["destinations"][0]["chips"].size(), 2u);
  EXPECT_EQ(answer["destinations"][0]["chips"][0]["text"], "✓ 09:00 сахар 5,8");
  EXPECT_EQ(answer["cost"], "0,42 ₽");
  const std::string html = answer["html"];
  EXPECT_NE(html.find("<strong>Записал</strong>"), std::string::npos) << html;
  // The tag has to be missing as markup and present as escaped text, so an answer whose script was
  // simply dropped would fail too.
  EXPECT_EQ(html.find("<script"), std::string::npos) << html;
  EXPECT_EQ(html.find("<img"), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos) << html;

  EXPECT_EQ(rows[3]["meta"], "кнопкой · 09:02");
  EXPECT_EQ(rows[3]["chips"].size(), 1u);
  EXPECT_EQ(rows[3]["remove"], (Json{{"label", "удалить"}, {"confirm", "Удалить нажатие «Сахар 7» в 09:02 вместе с его записями?"}}));
}

TEST_F(ChatViewTest, WithoutAConnectionTheChatSaysSoAndLinksToIt) {
  EXPECT_EQ(view()["connection"], (Json{{"text", "ИИ не подключён — реплики сохраняются и ждут разбора."},
                                        {"link", "Подключение ИИ"}}));
  // No gateway is started here: the notice depends on the stored settings alone, and it takes both
  // address and key to make it go away.
  fx.repo->setSetting("ai_base_url", "http://127.0.0.1:1/api/v1");
  EXPECT_FALSE(view()["connection"].is_null()) << "an address without a key reaches nothing";
  fx.repo->setSetting("ai_key", "sk-test");
  EXPECT_TRUE(view()["connection"].is_null());
}

TEST_F(ChatViewTest, WaitingRepliesAreTaggedAndAnAnswerThatWroteNothingOffersTheNewName) {
  Repository& repo = *fx.repo;
  addMessage(repo, "session", "", {{"usage", {{"kind", "reset"}}}});
  addMessage(repo, "user", "купил хлеб", {{"parse_status", "deferred"}});
  const auto waiting = addMessage(repo, "user", "(вложение)", {{"parse_status", "pending"}});
  setMessagesParse(repo, {waiting}, "pending", "Шлюз ответил 500");
  // The usage names a new item but no record, so one answer yields two destinations: the first
  // with the note and the «ate» phrase, the second announcing the new name. The text «(записано)»
  // itself is not shown, hence the null html.
  addMessage(repo, "assistant", "(записано)",
             {{"cost", 0.0}, {"usage", {{"dest", {{"items", {{{"name", "овсянка на молоке"}, {"isNew", true}}}}}}}}});

  const Json rows = view()["messages"];
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["label"], "новая сессия · 09:00");
  EXPECT_EQ(rows[1]["tags"][0]["text"], "отложено");
  EXPECT_TRUE(rows[2]["text"].is_null()) << "a reply of files alone shows no text";
  EXPECT_EQ(rows[2]["tags"][0], (Json{{"text", "ждёт разбора"},
                                      {"kind", "pending"},
                                      {"title", "Последняя попытка: Шлюз ответил 500"}}));
  const Json& answer = rows[3];
  EXPECT_TRUE(answer["cost"].is_null()) << "a gateway that reported no money shows none";
  EXPECT_TRUE(answer["html"].is_null());
  EXPECT_EQ(answer["destinations"][0]["note"], "— ничего не записано");
  EXPECT_EQ(answer["destinations"][0]["ate"]["text"], "Съел овсянка на молоке ");
  EXPECT_EQ(answer["destinations"][1]["label"], "Справочник");
  EXPECT_EQ(answer["destinations"][1]["chips"][0]["text"], "+ овсянка на молоке");
}

TEST_F(ChatViewTest, TestMessagesHideBehindANoteAndCommandsPutTheProgramsFirst) {
  Repository& repo = *fx.repo;
  addMessage(repo, "user", "обычная");
  repo.setTestMode(true);
  addMessage(repo, "user", "проба");
  // The mark is set when a message is added, so switching the mode off before reading still leaves
  // «проба» hidden.
  repo.setTestMode(false);

  const Json hidden = view();
  EXPECT_EQ(hidden["messages"].size(), 1u);
  EXPECT_EQ(hidden["test"]["text"], "Скрыто тестовых: 1 · ");
  const Json shown = view(true);
  ASSERT_EQ(shown["messages"].size(), 2u);
  EXPECT_EQ(shown["messages"][1]["tags"][0]["text"], "тест");

  const Json commands = hidden["commands"];
  EXPECT_EQ(commands[0]["name"], "замер");
  EXPECT_EQ(commands[0]["text"], "Сахар ");
  EXPECT_EQ(commands.back()["name"], "цена");

  saveChatPresets(repo, {{"placeholder", "Что было?"},
                         {"hint", "Пиши."},
                         {"commands", Json::array({{{"name", "отчёт"}, {"desc", "Свой отчёт"}, {"kind", "send"}, {"text", "Отчёт"}}})}});
  std::vector<std::string> names;
  // Named so that it outlives the loop: ranging over view()["commands"] directly could leave the
  // loop reading a destroyed temporary.
  const Json edited = view();
  for (const auto& command : edited["commands"]) names.push_back(command["name"]);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "отчёт");
  EXPECT_EQ(std::count(names.begin(), names.end(), "отчёт"), 1) << "a program command hides the built-in of its name";
}

TEST_F(ChatViewTest, ACorrectionNamesWhatBothVersionsShareOnceThenTheOldAndTheNewRest) {
  const auto version = [](const char* at, const char* line) { return Json{{"at", at}, {"line", line}}; };
  const char* today = "2025-03-05T08:00:00.000+03:00";
  // Sharing goes by whole words from the start: 08:00 and 08:30 have «08:» in common, yet the
  // second case prints both times in full. Its «сахар 6,2» is equal too, but stands after the
  // first difference and is therefore repeated.
  const struct {
    Json before, after;
    const char* shown;
  } cases[] = {
      // the value changed: the time and the name are said once
      {version(today, "сахар 6,2"), version(today, "сахар 7,1"), "исправлено: 08:00 сахар 6,2 → 7,1"},
      // the time moved: nothing is shared from the start on
      {version(today, "сахар 6,2"), version("2025-03-05T08:30:00.000+03:00", "сахар 6,2"),
       "исправлено: 08:00 сахар 6,2 → 08:30 сахар 6,2"},
      // moved to another day than the answer's: that day is named
      {version(today, "сахар 6,2"), version("2025-03-04T22:30:00.000+03:00", "сахар 6,2"),
       "исправлено: 08:00 сахар 6,2 → вчера 22:30 сахар 6,2"},
      // a part dropped: the new rest reads as a dash
      {version(today, "овсянка 200 г"), version(today, "овсянка"), "исправлено: 08:00 овсянка 200 г → —"},
      // only the note changed, which the line does not show: the record as it is now
      {version(today, "сахар 6,2"), version(today, "сахар 6,2"), "исправлено: 08:00 сахар 6,2"},
  };
  for (const auto& each : cases) {
    // Event e1 is never inserted; the chip is built from the two versions kept in the answer's own
    // usage.
    const Json dest = {{"fixed", Json::array({{{"id", "e1"}, {"before", each.before}, {"after", each.after}}})}};
    addMessage(*fx.repo, "assistant", "Готово.", {{"usage", {{"dest", dest}}}});
    // The answers pile up over the loop while the clock stands still, so back() finds the newest
    // only if messages of equal time keep their insertion order.
    const Json line = view()["messages"].back()["destinations"][0];
    EXPECT_EQ(line["chips"], Json::array({{{"text", each.shown}, {"kind", "fixed"}}})) << each.shown;
    EXPECT_FALSE(line.contains("note")) << "a correction is not «ничего не записано»";
  }
}

TEST(ChatChips, LongTextsAreCutToFortySixCharactersAndAnEllipsis) {
  const std::string forty_eight(48, 'a');
  // 48 characters still pass uncut, while 49 become 46 plus the ellipsis, so a text just over the
  // limit ends up 47 long.
  EXPECT_EQ(chipText(forty_eight), forty_eight);
  EXPECT_EQ(chipText(forty_eight + "b"), std::string(46, 'a') + "…");
  const std::string cyrillic = "сахар натощак после долгой прогулки по парку вдоль реки";  // 55 letters
  // Length counts characters, not bytes. Cyrillic letters take two bytes in UTF-8, so cutting at
  // byte 46 would split a letter inside «долгой»; 46 characters reach the «в» of «вдоль».
  EXPECT_EQ(chipText(cyrillic), "сахар натощак после долгой прогулки по парку в…");
}

}  // namespace
}  // namespace velun
