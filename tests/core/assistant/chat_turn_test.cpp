/*
 * Runs chat turns against a fake gateway that plays back a scripted list of replies, then checks
 * what the turn returned, what it left in the database and what the following request told the
 * model. Most tests run once for each wire protocol: serve scripts the replies and connects the
 * repository, send or failedSend runs a turn, and requests and events read back the two sides. A
 * turn needs serve first, since that call creates the gateway and points the settings at it. Time
 * comes from the fixture's clock, which tests move by hand, so exact times can be compared. One
 * test stands apart: it forks a real process and kills it in the middle of a turn.
 */
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/assistant/chat_reply.hpp"
#include "core/assistant/chat_view.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/hypotheses.hpp"
#include "core/journal/predictions.hpp"
#include "core/journal/program_setup.hpp"
#include "core/journal/types.hpp"
#include "core/reminders/reminders.hpp"
#include "core/storage/chat_messages.hpp"
#include "fake_gateway.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::FakeGateway;
using testing::RepoFixture;

// Given both to the fake gateway and to the settings, and distinctive enough for expectNoKeyInLog
// to search the log for it.
constexpr const char* kKey = "sk-test-secret-key-5c1e";

// Builds a closing tag from its name, for the test where the model writes its calls as text.
std::string close(const std::string& tag) { return "<" + std::string("/") + tag + ">"; }

// The script takes arguments as a list of text pieces, so the JSON is dumped to a string and
// wrapped in an array of one.
Json call(const std::string& id, const std::string& name, const Json& args) {
  return {{"id", id}, {"name", name}, {"args", Json::array({args.dump()})}};
}

// With an empty text the key is left out altogether. That matters to the flow: a round that only
// records and also has text can end the turn, while a round without text is followed by another
// request.
Json toolReply(const std::string& text, Json calls) {
  Json reply = {{"tools", std::move(calls)}, {"stop", "tool_use"}, {"usage", {{"input", 100}, {"output", 20}, {"cost", 0.25}}}};
  if (!text.empty()) reply["text"] = Json::array({text});
  return reply;
}

Json textReply(const std::string& text) { return {{"text", Json::array({text})}, {"usage", {{"cost", 0.5}}}}; }

// The quote has to occur word for word in the reply being parsed, otherwise the record is refused.
// Tests that expect a written record therefore repeat the same words in send.
Json glucoseEvent(double value, const std::string& quote) {
  return {{"type", "glucose"}, {"fields", {{"value", value}}}, {"quote", quote}};
}

// The test parameter is the protocol name. It selects how the gateway is connected and which path
// its requests are read from, so the test bodies stay the same for both.
class ChatTurnTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The provider is moved out of the local helper into the fixture, so it goes on answering after
  // this method returns and its requests can still be read at the end of the test.
  void serve(Json replies) {
    FakeGateway made(Json{{"keys", {kKey}}, {"replies", std::move(replies)}});
    made.connect(repo(), GetParam(), kKey);
    repo().setSetting("chat_model", "anthropic/claude-test");
    gateway = std::move(made.provider);
  }

  Repository& repo() { return *fx.repo; }
  // Keeps only the requests to the path of the current protocol, in the order they came, so index
  // 0 is the first round and index 1 is what the model heard after it.
  std::vector<Json> requests() const { return gateway->bodiesTo(GetParam() == "anthropic" ? "/messages" : "/completions"); }

  // An empty text adds no new reply. The turn then takes up what is already waiting, and the
  // result is empty when there is nothing to take.
  std::optional<Json> send(const std::string& text) { return sendReply(repo(), ReplyInput{text, Json::array(), {}}); }

  // A turn expected to fail: its error, or none (and a failure saying `why`) when it did not.
  std::optional<QueuedReplyError> failedSend(const std::string& text, const char* why = "the turn should fail") {
    // Only QueuedReplyError counts as the expected failure; an exception of another type leaves
    // this method and fails the test by itself. Callers check the returned optional before reading
    // it, because a turn that succeeded gives none.
    try {
      send(text);
    } catch (const QueuedReplyError& error) {
      return error;
    }
    ADD_FAILURE() << why;
    return std::nullopt;
  }

  // The left join keeps records that have no item, such as a glucose reading. Rows come in order
  // of the moment they describe, and rowid settles ties, so two records of the same minute stay in
  // the order they were written.
  Rows events() {
    return fx.db().select(
        "SELECT e.*, t.code AS type_code, i.name AS item_name FROM cur_events e JOIN types t ON t.id = e.type_id "
        "LEFT JOIN items i ON i.id = e.item_id ORDER BY julianday(e.at), e.rowid");
  }

  std::string typeId(const std::string& code) {
    for (const auto& type : loadTypes(repo())) {
      if (type["code"] == code) return type["id"];
    }
    return "";
  }

  void expectNoKeyInLog() {
    // An empty log would make the search below pass without proving anything, so there must be at
    // least one row.
    EXPECT_GT(fx.db().scalar("SELECT count(*) FROM stream_log").get<long long>(), 0);
    // Each column goes through coalesce because in SQL one null would turn the whole concatenation
    // into null, and a key in another column would go unnoticed.
    EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM stream_log WHERE instr(coalesce(request, '') || coalesce(raw, '') || "
                             "coalesce(error, '') || coalesce(text, ''), ?) > 0",
                             {kKey}),
              0);
  }

  // Declared before the gateway, so it is destroyed after it: members go in reverse order of
  // declaration.
  RepoFixture fx;
  std::unique_ptr<fakes::FakeAiProvider> gateway;
};

INSTANTIATE_TEST_SUITE_P(Protocols, ChatTurnTest, ::testing::Values("openai", "anthropic"));

TEST_P(ChatTurnTest, ANoteBecomesRecordsAndTheAnswerIsStored) {
  // The composition is given for 100 г while the amount eaten is 200 г, so the stored values have
  // to be scaled.
  const Json oats = {{"type", "food"},
                     {"item", "овсянка"},
                     {"amount", 200},
                     {"amount_unit", "г"},
                     {"item_new", {{"basis_amount", 100}, {"basis_unit", "г"},
                                   {"data", {{"carbs", 60}, {"kcal", 350}, {"protein", 12}, {"fat", 6}}}}},
                     {"quote", "съел овсянку 200 г"}};
  Json sugar = glucoseEvent(6.2, "сахар 6,2 после завтрака");
  sugar["fields"]["context"] = "после еды";
  serve({toolReply("Записал: сахар 6,2 и овсянку 200 г (состав — оценка).",
                   {call("c1", "record_events", {{"events", {sugar, oats}}})})});

  const auto result = send("сахар 6,2 после завтрака, съел овсянку 200 г");
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["saved"].size(), 2u);
  // Counts the replies taken up by the turn, not the records made from them: two records were
  // saved here from one reply.
  EXPECT_EQ((*result)["parsed"], 1);
  // Only chat-completions gateways report money; the Anthropic protocol counts tokens.
  EXPECT_DOUBLE_EQ((*result)["cost"].get<double>(), GetParam() == "openai" ? 0.25 : 0.0);

  const Rows written = events();
  ASSERT_EQ(written.size(), 2u);
  const std::string user_id = (*result)["userId"];
  EXPECT_EQ(written[0]["type_code"], "glucose");
  EXPECT_DOUBLE_EQ(written[0]["value"].get<double>(), 6.2);
  EXPECT_EQ(written[0]["quote"], "сахар 6,2 после завтрака");
  EXPECT_EQ(written[0]["message_id"], user_id);
  EXPECT_EQ(written[1]["item_name"], "овсянка");
  EXPECT_DOUBLE_EQ(written[1]["amount"].get<double>(), 200);
  const Json food = Json::parse(written[1]["data"].get<std::string>());
  // Scaled from the basis to the amount: 60 × 200 / 100 = 120, and for kcal 350 × 200 / 100 = 700.
  EXPECT_DOUBLE_EQ(food["carbs"].get<double>(), 120);
  EXPECT_DOUBLE_EQ(food["kcal"].get<double>(), 700);
  EXPECT_EQ(written[1]["message_id"], user_id);

  const Row answer = *findMessage(repo(), (*result)["assistantId"].get<std::string>());
  EXPECT_EQ(answer["text"], "Записал: сахар 6,2 и овсянку 200 г (состав — оценка).");
  EXPECT_EQ(answer["model"], "anthropic/claude-test");
  // The usage column is JSON text. Besides the cost it carries dest, the summary of what the turn
  // wrote and where.
  EXPECT_EQ(Json::parse(answer["usage"].get<std::string>())["dest"]["items"][0]["name"], "овсянка");
  // A reply parsed in its own turn ends with no status at all, while one that had been waiting
  // ends as "done".
  EXPECT_TRUE(findMessage(repo(), user_id)->at("parse_status").is_null());

  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1u) << "a round with text and no problem ends the turn";
  const std::string body = sent[0].dump();
  EXPECT_NE(body.find("Реплика: сахар 6,2 после завтрака, съел овсянку 200 г"), std::string::npos);
  EXPECT_NE(body.find("[Сейчас: 2025-03-05T09:00:00.000+03:00"), std::string::npos);
  // The count of tools offered to the model; offering one more or one fewer changes it.
  EXPECT_EQ(sent[0]["tools"].size(), 26u);
  expectNoKeyInLog();
}

TEST_P(ChatTurnTest, AQuoteNotInTheWordsIsRefusedAndTheModelIsToldWhy) {
  // The call is well formed and its value agrees with its quote, but the person wrote 6,2, so the
  // words "сахар 7" are nowhere in the reply. The second scripted reply is used only because the
  // refusal leads to another round.
  serve({toolReply("", {call("c1", "record_events", {{"events", {glucoseEvent(7, "сахар 7")}}})}),
         textReply("Не записал: в реплике нет «сахар 7».")});
  const auto result = send("сахар 6,2");
  ASSERT_TRUE(result);
  EXPECT_TRUE(events().empty());
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 2u) << "a refusal gives the model another round";
  EXPECT_NE(sent[1].dump().find("НЕ записано, исправь и вызови снова: glucose: quote «сахар 7» не найден в реплике "
                                "дословно — записывай только сказанное"),
            std::string::npos);
  EXPECT_EQ((*result)["text"], "Не записал: в реплике нет «сахар 7».");
}

TEST_P(ChatTurnTest, OldRecordsStayAndAReadingClosesItsPrediction) {
  const std::string glucose = typeId("glucose");
  // The clock is moved back before the insert so that the reading is 49 hours old when the turn
  // runs, past the one day in which the model may change it.
  fx.clock.set(*parseIsoTime("2025-03-03T08:00:00+03:00"));
  const std::string old_id = insertEvent(repo(), {{"type_id", glucose}, {"data", {{"value", 5.1}}}});
  fx.clock.set(*parseIsoTime("2025-03-05T08:00:00+03:00"));
  addPrediction(repo(), {{"type_id", glucose}, {"low", 5}, {"high", 7}, {"criteria", "выше 7 — каша держит"}});
  fx.clock.set(*parseIsoTime("2025-03-05T09:00:00+03:00"));
  // The model names a record by the first eight characters of its id. One call of this round is
  // refused and the next one still writes, so a refusal does not stop the calls after it.
  serve({toolReply("", {call("c1", "fix_events", {{"fixes", {{{"id", old_id.substr(0, 8)}, {"fields", {{"value", 5}}},
                                                               {"quote", "сахар 6,2"}}}}}),
                        call("c2", "record_events", {{"events", {glucoseEvent(6.2, "сахар 6,2")}}})}),
         textReply("Сахар 6,2 — прогноз сбылся.")});

  const auto result = send("сахар 6,2");
  ASSERT_TRUE(result);
  const std::string second = requests().at(1).dump();
  EXPECT_NE(second.find("[" + old_id.substr(0, 8) +
                        "] старше суток — ИИ записи старше дня не меняет и не удаляет. Если там правда ошибка, "
                        "пользователь исправит её сам в журнале."),
            std::string::npos);
  // The reading 6,2 lies between 5 and 7, so the prediction closes as a hit, and the model hears
  // its criterion again in the same round.
  EXPECT_NE(second.find("[Прогнозы закрылись] 5–7 → 6,2: попадание. Критерий был: выше 7 — каша держит"),
            std::string::npos);
  EXPECT_EQ((*result)["closedPreds"].size(), 1u);
  // A row with supersedes set replaces an older one. None may exist here, since the only
  // correction was refused.
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM events WHERE supersedes IS NOT NULL"), 0);
}

// Six rounds of calls with no answer end the turn as failed, not as an empty bubble: the reply waits.
TEST_P(ChatTurnTest, AModelThatNeverStopsCallingEndsAfterSixRounds) {
  // One scripted reply serves all six rounds, because the gateway goes on repeating its last reply
  // once the list runs out. The reply has no text, so no round can count as an answer.
  serve({toolReply("", {call("c1", "read_journal", {{"from", "2025-03-01"}})})});
  const auto failed = failedSend("что было на неделе?");
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->emptyAnswer);
  EXPECT_EQ(failed->chatText(), "Модель 6 раз подряд вызывала инструменты и так и не ответила. Реплика ждёт повтора; "
                                "уже записанное по ней второй раз не запишется.");
  EXPECT_EQ(requests().size(), 6u);
  EXPECT_EQ((*findMessage(repo(), failed->messageId))["parse_status"], "pending");
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM messages WHERE role = 'assistant'"), 0);
  // Each round leaves its own row in the log, even though the turn as a whole failed.
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM stream_log"), 6);
}

TEST_P(ChatTurnTest, AGatewayFailureMidTurnKeepsTheRecordsAndTheReplyWaits) {
  // This round has text, yet the turn goes on: besides recording it also reads the journal. That
  // is what brings the turn to the second reply, the failure.
  serve({toolReply("Смотрю журнал.", {call("c1", "record_events", {{"events", {glucoseEvent(6.2, "сахар 6,2")}}}),
                                      call("c2", "read_journal", {{"from", "2025-03-04"}})}),
         {{"status", 500}, {"body", std::string("упал, ключ ") + kKey}}});
  const auto failed = failedSend("сахар 6,2");
  ASSERT_TRUE(failed);
  const std::string waiting = failed->messageId;
  EXPECT_EQ(failed->chatText(), "Не разобрано: шлюз ИИ не отвечает. Реплика сохранена — разберу, когда ИИ ответит.");
  EXPECT_EQ(events().size(), 1u) << "what the first round wrote stays";
  const Row reply = *findMessage(repo(), waiting);
  EXPECT_EQ(reply["parse_status"], "pending");
  // The status number is kept with the waiting reply for diagnosis, while the text shown to the
  // person leaves it out.
  EXPECT_NE(reply["parse_error"].get<std::string>().find("500"), std::string::npos);
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM messages WHERE role = 'assistant'"), 0);
  // Rounds are counted from zero, so round 1 is the second request, the one that failed.
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM stream_log WHERE error IS NOT NULL AND round = 1"), 1);
  // The gateway's error body repeats the key, so this also covers text that came back from
  // outside, not just what was sent.
  expectNoKeyInLog();
}

// A tool that throws inside the diary answers the model with the reason; the turn and the rows of the
// other calls stay.
TEST_P(ChatTurnTest, AFailingToolIsAFailedResultAndTheTurnGoesOn) {
  // 1560 characters against a limit of 1000. The quote does occur in the reply, so the length is
  // what the call is refused for.
  const std::string rule(1560, 'x');
  serve({toolReply("", {call("c1", "record_events", {{"events", {glucoseEvent(6.1, "сахар 6,1")}}}),
                        call("c2", "add_rule", {{"text", rule}, {"quote", "запомни"}})}),
         textReply("Сахар записал, правило не влезло.")});
  const auto result = send("сахар 6,1, запомни: " + rule);
  ASSERT_TRUE(result) << "the turn completes";
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM rules"), 0);
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 2u) << "a failed call gives the model another round";
  EXPECT_NE(sent[1].dump().find("«Правило» длиннее 1000 знаков — сократите."), std::string::npos);
  EXPECT_EQ((*result)["text"], "Сахар записал, правило не влезло.");
}

// Parsed again after a failure, by a process started anew and with the calls named anew (as a real
// model names them), a reply writes nothing twice: what its calls wrote is answered from the first run.
TEST_P(ChatTurnTest, AReplyParsedAgainAfterAFailureWritesEachRecordOnce) {
  const std::string rule(1560, 'x');
  // The prefix changes the ids between the two runs, c1 and then d1, while names and arguments
  // stay identical. A repeated call therefore cannot be recognised by its id.
  auto calls = [&](const std::string& prefix) {
    return Json::array({call(prefix + "1", "record_events", {{"events", {glucoseEvent(6.1, "сахар 6,1")}}}),
                        call(prefix + "2", "remind", {{"in_minutes", 30}, {"text", "померить сахар"}}),
                        call(prefix + "3", "add_rule", {{"text", rule}, {"quote", "запомни"}})});
  };
  // The first turn uses up two replies, the calls and the 403. The other two belong to the second
  // turn.
  serve({toolReply("", calls("c")), {{"status", 403}, {"body", "нет доступа"}}, toolReply("", calls("d")),
         textReply("Записал.")});
  ASSERT_TRUE(failedSend("сахар 6,1, напомни через полчаса. Запомни: " + rule));
  EXPECT_EQ(events().size(), 1u);

  // A fresh shared state over the same database file stands in for the restart. Only the clock and
  // the secrets are carried over, so whatever tells the second turn about the first has to come
  // from the file.
  auto restarted = std::make_shared<RepoShared>();
  restarted->db = Database::open(fx.db().file());
  restarted->clock = &fx.clock;
  restarted->secrets = fx.shared->secrets;
  Repository again(restarted, RepoContext{});
  openDiary(again);
  // No new text is sent: the turn picks up the reply left waiting by the 403.
  const auto result = sendReply(again, ReplyInput{"", Json::array(), {}});
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["parsed"], 1);
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM reminders"), 1);
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM rules"), 0);
  EXPECT_EQ((*result)["saved"].size(), 1u) << "the turn still reports the record as its own";
  // The last request holds what the model was told about the repeated calls: the earlier success
  // for the record, and a new refusal for the rule.
  const std::string heard = requests().back().dump();
  EXPECT_NE(heard.find("Записано: ["), std::string::npos);
  EXPECT_NE(heard.find("«Правило» длиннее 1000 знаков"), std::string::npos) << "a call that wrote nothing runs again";
}

// A model answer no reader should hold (tool arguments 100,000 levels deep) fails the turn in words;
// a reply that keeps failing is set aside after three turns, so no answer can make a retry loop.
TEST_P(ChatTurnTest, AnAnswerTooDeepFailsTheTurnAndAReplyFailingThriceIsSetAside) {
  // The brackets are balanced, 100,000 each way, so the text is refused for its depth, over the
  // limit of 64, and not for being cut short.
  const std::string deep = "{\"events\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  serve({{{"tools", {{{"id", "c1"}, {"name", "record_events"}, {"args", {deep}}}}}, {"stop", "tool_use"}}});
  const auto failed = failedSend("сахар 6,2");
  ASSERT_TRUE(failed);
  const std::string waiting = failed->messageId;
  EXPECT_EQ(failed->chatText(),
            "Не разобрано: ответ модели не прочитан: вложенность глубже 64 уровней. Реплика сохранена — разберу, "
            "когда ИИ ответит.");
  EXPECT_EQ((*findMessage(repo(), waiting))["parse_status"], "pending");
  EXPECT_TRUE(events().empty());

  // The failed turn above was the first attempt. These are the second and the third, and the third
  // still throws while it also moves the reply from "pending" to "deferred".
  for (int attempt = 2; attempt <= 3; ++attempt) EXPECT_THROW(send(""), QueuedReplyError) << attempt;
  const Row aside = *findMessage(repo(), waiting);
  EXPECT_EQ(aside["parse_status"], "deferred");
  EXPECT_EQ(aside["parse_error"],
            "Отложено после 3 неудачных разборов: ответ модели не прочитан: вложенность глубже 64 уровней");
  // Taken before the next send, so that an equal count afterwards shows the model was not asked at
  // all.
  const size_t asked = requests().size();
  EXPECT_FALSE(send("").has_value()) << "the automatic parse no longer takes it";
  EXPECT_EQ(requests().size(), asked);

  // A turn that never came back (the process died in it) counts as well: the next start sets it aside.
  const std::string other = addMessage(repo(), "user", "пульс 70", {{"parse_status", "pending"}});
  // The setting maps a message id to the number of turns already begun for it. With 3 stored, the
  // reply is set aside before a request is made, which the unchanged count below confirms.
  repo().setSetting("reply_attempts", Json{{other, 3}}.dump());
  EXPECT_FALSE(send("").has_value());
  EXPECT_EQ((*findMessage(repo(), other))["parse_status"], "deferred");
  EXPECT_EQ(requests().size(), asked);
}

// A model answering every round with a thousand calls that each record the same reading (told apart by a
// note, so no two calls are the same call): the calls past the caps are refused in words the model sees,
// and the reading is written once.
TEST_P(ChatTurnTest, AModelRepeatingARecordInEveryCallWritesItOnceAndRunsNoMoreThanTheCaps) {
  // A round runs at most 32 calls and a reply at most 64, so rounds one and two use up the whole
  // allowance (32 + 32) and the third meets the second cap.
  Json calls = Json::array();
  for (int n = 0; n < 1000; ++n) {
    Json sugar = glucoseEvent(5, "сахар 5");
    sugar["note"] = "вызов " + std::to_string(n);
    // The reading is also doubled inside each call, so repeats have to be caught within a call as
    // well as between calls.
    calls.push_back(call("c" + std::to_string(n), "record_events", {{"events", {sugar, sugar}}}));
  }
  serve({toolReply("", calls)});
  const auto failed = failedSend("сахар 5");
  ASSERT_TRUE(failed);
  EXPECT_EQ((*findMessage(repo(), failed->messageId))["parse_status"], "pending");
  EXPECT_EQ(events().size(), 1u);

  const auto sent = requests();
  ASSERT_EQ(sent.size(), 6u);
  // Request n carries the results of the n rounds before it. At index 1 only the cap per answer
  // can have been met, which is why the text of the cap per reply must be absent there.
  const std::string first = sent[1].dump();
  EXPECT_NE(first.find("уже записано по этой реплике"), std::string::npos);
  EXPECT_NE(first.find("Не выполнено: в одном ответе не больше 32 вызовов инструментов."), std::string::npos);
  EXPECT_EQ(first.find("Не выполнено: за одну реплику"), std::string::npos);
  const std::string third = sent[3].dump();  // what the third round heard back
  EXPECT_NE(third.find("Не выполнено: за одну реплику не больше 64 вызовов инструментов."), std::string::npos);
  // Calls that were refused or found their record already written leave no row in this table.
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM tool_results"), 1) << "only the first call wrote anything";
}

TEST_P(ChatTurnTest, CallsWrittenAsTextAreRunAndLeaveTheAnswer) {
  // The arguments are real JSON between tags inside the answer's text, with no structured call
  // beside them. After the call is run the tags must be gone, leaving just the first word for the
  // person.
  const std::string written = "Записал.\n<function_calls>\n<invoke name=\"record_events\"><parameter name=\"events\">" +
                              Json::array({glucoseEvent(5.4, "сахар 5,4")}).dump() + close("parameter") +
                              close("invoke") + "\n" + close("function_calls");
  serve({textReply(written)});
  const auto result = send("сахар 5,4");
  ASSERT_TRUE(result);
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ((*result)["text"], "Записал.");
  EXPECT_EQ(fx.db().scalar("SELECT note FROM stream_log"), "вызовов текстом: 1");
}

// Two older replies and a new one go through a single turn. The list passed in holds both the
// pending and the deferred one, although a turn with no text does not take deferred replies by
// itself.
TEST_P(ChatTurnTest, WaitingRepliesAreParsedWithTheirOwnTime) {
  fx.clock.set(*parseIsoTime("2025-03-05T07:00:00+03:00"));
  const std::string early = addMessage(repo(), "user", "проснулся, сахар 5,9", {{"parse_status", "pending"}});
  fx.clock.set(*parseIsoTime("2025-03-05T08:00:00+03:00"));
  const std::string later = addMessage(repo(), "user", "съел кашу", {{"parse_status", "deferred"}});
  fx.clock.set(*parseIsoTime("2025-03-05T09:00:00+03:00"));
  serve({toolReply("Разобрал.", {call("c1", "record_events", {{"events", {glucoseEvent(5.9, "сахар 5,9")}}})})});

  const auto result = sendReply(repo(), ReplyInput{"ещё и кофе", Json::array(), listPendingMessages(repo(), true, true)});
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["parsed"], 3);
  const Rows written = events();
  ASSERT_EQ(written.size(), 1u);
  // The quote occurs only in the first of the three replies, so the record belongs to that message
  // and takes its time, 07:00, instead of the 09:00 of the turn.
  EXPECT_EQ(written[0]["message_id"], early);
  EXPECT_EQ(clockTime(written[0]["at"].get<std::string>()), "07:00");
  EXPECT_EQ(findMessage(repo(), early)->at("parse_status"), "done");
  EXPECT_EQ(findMessage(repo(), later)->at("parse_status"), "done");
  // The body is dumped JSON, in which a line break is written as a backslash and an n; the search
  // below looks for that form.
  const std::string body = requests().at(0).dump();
  EXPECT_NE(body.find("[05.03 07:00] проснулся, сахар 5,9\\n[05.03 08:00] съел кашу\\n\\nНовая реплика: ещё и кофе"),
            std::string::npos);
}

TEST_P(ChatTurnTest, ACallCutByTheLengthLimitIsAskedAgainShorter) {
  // The arguments stop in the middle of a string, so they cannot be read as JSON, and the stop
  // reason tells that the length limit was the cause.
  Json cut = {{"tools", {{{"id", "c1"}, {"name", "record_events"}, {"args", {"{\"events\": [{\"type\": \"gluc"}}}}},
              {"stop", "max_tokens"}};
  serve({cut, toolReply("Записал.", {call("c2", "record_events", {{"events", {glucoseEvent(6.2, "сахар 6,2")}}})})});
  const auto result = send("сахар 6,2");
  ASSERT_TRUE(result);
  EXPECT_EQ(events().size(), 1u) << "the broken call never ran, the repeat did";
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 2u);
  const std::string second = sent[1].dump();
  EXPECT_NE(second.find("(ответ оборван)"), std::string::npos);
  EXPECT_NE(second.find("[Ответ оборвался по лимиту длины — повтори вызовы инструментов короче, без длинных пояснений.]"),
            std::string::npos);
}

TEST_P(ChatTurnTest, ARefusalLeavesTheReplyWaitingWithTheModelsWords) {
  // This reply has neither text nor calls, only the reason for stopping. It must be told apart
  // from an ordinary empty answer so that the person reads that the model refused.
  serve({{{"stop", "refusal"}, {"finish", "refusal"}}});
  if (const auto failed = failedSend("сахар 6,2", "a refusal is no answer")) {
    EXPECT_TRUE(failed->emptyAnswer);
    EXPECT_EQ(failed->chatText(),
              "Модель отказалась отвечать (refusal) — ничего не записано. Реплика ждёт повтора; можно переформулировать.");
  }
  EXPECT_EQ(listPendingMessages(repo()).size(), 1u);
}

TEST_P(ChatTurnTest, CompressionSummarisesTheSessionAndTheNextTurnStartsFromIt) {
  // The first reply answers the compression and the second the turn after it. The attempt with
  // three messages throws without using up a reply, or the summary below would not match.
  serve({textReply("- договорились мерить сахар через час после еды"), textReply("Записал.")});
  addMessage(repo(), "user", "буду мерить через час после еды");
  addMessage(repo(), "assistant", "Хорошо.");
  addMessage(repo(), "user", "и перед сном");
  EXPECT_THROW(compactConversation(repo()), UserError) << "three messages are not worth it";
  addMessage(repo(), "assistant", "Договорились.");

  const Json compact = compactConversation(repo());
  EXPECT_EQ(compact["summary"], "- договорились мерить сахар через час после еды");
  // The number of messages folded into the summary. Four is enough, three was not.
  EXPECT_EQ(compact["n"], 4);
  EXPECT_NE(requests().at(0).dump().find("Пользователь (2025-03-05 09:00): буду мерить через час после еды"),
            std::string::npos);

  ASSERT_TRUE(send("сахар 6,2"));
  const std::string turn = requests().at(1).dump();
  EXPECT_NE(turn.find("[Сжатое содержание разговора до этого места:\\n- договорились мерить сахар через час после еды]"),
            std::string::npos);
  // These words are missing from the scripted summary on purpose: finding them would mean that the
  // old messages themselves were sent again.
  EXPECT_EQ(turn.find("и перед сном"), std::string::npos) << "the conversation before the mark stays out";
}

// The reply is stored before the model is asked, so a process killed mid-turn loses nothing.
TEST_P(ChatTurnTest, VersionsRulesButtonsAndThePersonFromOneTurnReachTheNextPrompt) {
  // A hypothesis and a reading the model already knows by their ids.
  const std::string known = saveHypothesis(repo(), {{"title", "утром растёт"}});
  // The id is overwritten with a fixed one so that the scripted call can name it as bbbb0000. This
  // has to happen before the turn, when the model's call looks the hypothesis up.
  repo().db().execute("UPDATE hypotheses SET id = 'bbbb0000-0000-4000-8000-000000000001' WHERE id = ?", {known});
  const std::string reading =
      insertEvent(repo(), {{"type_id", typeId("glucose")}, {"at", "2025-03-05T07:00:00+03:00"}, {"data", {{"value", 7.9}}}});
  repo().db().execute("UPDATE events SET id = 'cccc0000-0000-4000-8000-000000000001' WHERE id = ?", {reading});
  // Each quote in the calls below is cut from this text, because calls are checked against the
  // person's own words.
  const std::string words =
      "думаю, сахар растёт от кофе. Не предлагай низкоуглеводку. Сделай кнопку кофе. Живу в Казани";
  serve({toolReply("", {call("c1", "set_hypothesis", {{"title", "кофе поднимает сахар"}, {"status", "testing"}, {"author", "user"}}),
                        call("c2", "predict", {{"type", "glucose"}, {"low", 6}, {"high", 8}, {"criteria", "выше 8 — кофе"}}),
                        call("c3", "link_evidence", {{"hypothesis_id", "bbbb0000"},
                                                     {"links", {{{"event_id", "cccc0000"}, {"role", "for"}, {"note", "натощак 7,9"}}}}}),
                        call("c4", "add_rule", {{"text", "не предлагать низкоуглеводку"}, {"quote", "Не предлагай низкоуглеводку"}}),
                        call("c5", "quick_button", {{"action", "add"}, {"label", "Кофе"}, {"quote", "Сделай кнопку кофе"},
                                                    {"events", {{{"type", "food"}, {"item", "кофе"}}}}}),
                        call("c6", "update_about_me", {{"city", "Казань"}, {"quote", "Живу в Казани"}})}),
         textReply("Завёл версию, прогноз и кнопку."), textReply("Хорошо.")});

  const auto result = send(words);
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["hypotheses"].size(), 1u);
  EXPECT_EQ((*result)["predictions"].size(), 1u);
  EXPECT_EQ((*result)["evidence"].size(), 1u);
  EXPECT_EQ((*result)["rulesAdded"].size(), 1u);
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM hypotheses WHERE author = 'user'"), 1);
  // A prediction without a result is still open.
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM predictions WHERE result IS NULL"), 1);
  EXPECT_EQ(fx.db().scalar("SELECT count(*) FROM evidence WHERE deleted = 0"), 1);

  const Json answer = fx.db().selectOne("SELECT usage FROM messages WHERE id = ?", {(*result)["assistantId"]}).value();
  const Json dest = Json::parse(answer["usage"].get<std::string>())["dest"];
  EXPECT_EQ(dest["hypotheses"], Json::array({{{"title", "кофе поднимает сахар"}, {"status", "testing"}, {"isNew", true}}}));
  EXPECT_EQ(dest["predictions"], 1);
  EXPECT_EQ(dest["rules"], Json::array({"не предлагать низкоуглеводку"}));
  // The button and the city share one list, in the order of their calls, and already appear as
  // words for the person.
  EXPECT_EQ(dest["profile"], Json::array({"кнопка «Кофе»", "город"}));
  // The chips under the answer are words: no status code, no key of the person record.
  const Json shown = chatView(repo(), {});
  std::string chips;
  for (const Json& message : shown["messages"]) chips += message.dump();
  EXPECT_NE(chips.find("кофе поднимает сахар · проверяется"), std::string::npos) << chips;
  for (const char* code : {"testing", "\"city\""}) EXPECT_EQ(chips.find(code), std::string::npos) << code;

  // A second turn with nothing to record. Its request is the last one, and it shows what the model
  // is given about everything the previous turn stored.
  send("спасибо");
  const std::string next = requests().back().dump();
  for (const char* expected : {"не предлагать низкоуглеводку", "Казань", "кофе поднимает сахар", "Кофе"}) {
    EXPECT_NE(next.find(expected), std::string::npos) << expected;
  }
}

TEST_P(ChatTurnTest, AReminderSetInATurnClosesWithItsRecordAndTheNextPromptListsTheOthers) {
  // Done before the turns, because closing a reminder when its record arrives depends on these
  // hooks.
  installReminderHooks(*fx.shared);
  // Open near the reading, sharing the word "сахар" with it, but waiting for nothing.
  const std::string evening = addReminder(repo(), {.at = "2025-03-05T09:40:00.000+03:00", .text = "сахар перед ужином"});
  // The first turn takes two replies, the second takes the next two, and the last is for
  // "спасибо".
  serve({toolReply("", {call("c1", "remind", {{"in_minutes", 10}, {"text", "померить сахар"}, {"expects", "glucose"}})}),
         textReply("Напомню в 09:10."),
         toolReply("", {call("c2", "record_events", {{"events", {glucoseEvent(6.1, "сахар 6,1")}}})}),
         textReply("Записал."), textReply("Хорошо.")});

  const auto set = send("напомни через 10 минут померить сахар");
  ASSERT_TRUE(set);
  // The model gives a distance in minutes and the stored time is absolute: 09:00 plus 10 minutes
  // is 09:10.
  EXPECT_EQ((*set)["reminders"], Json::array({{{"at", "2025-03-05T09:10:00.000+03:00"}, {"text", "померить сахар"}}}));
  const std::string id = fx.db().scalar("SELECT id FROM reminders WHERE text = 'померить сахар'");

  const auto recorded = send("сахар 6,1");
  ASSERT_TRUE(recorded);
  // The reminder expects glucose and a glucose reading came, so it closes. The evening one expects
  // nothing and stays open, though its text shares a word with the reading.
  EXPECT_EQ(getReminder(repo(), id)->at("status"), "done");
  EXPECT_EQ(getReminder(repo(), evening)->at("status"), "pending");
  const Json answer = fx.db().selectOne("SELECT usage FROM messages WHERE id = ?", {(*recorded)["assistantId"]}).value();
  EXPECT_EQ(Json::parse(answer["usage"].get<std::string>())["dest"]["remindersClosed"], Json::array({"померить сахар"}));
  // What the model heard back from record_events, in the request after the call.
  const std::string heard = requests().back().dump();
  EXPECT_NE(heard.find("[Напоминания закрылись сами — записи пришли] [" + id.substr(0, 8) + "] померить сахар"),
            std::string::npos);
  EXPECT_NE(heard.find("[Открытые напоминания рядом"), std::string::npos);
  EXPECT_NE(heard.find("[" + evening.substr(0, 8) + "] ср 05.03 (сегодня) 09:40 сахар перед ужином"), std::string::npos);

  send("спасибо");
  const std::string next = requests().back().dump();
  EXPECT_NE(next.find("[Напоминания:\\n[" + evening.substr(0, 8) + "] ср 05.03 (сегодня) 09:40 — сахар перед ужином]"),
            std::string::npos);
  // The leading bracket ties the search to an entry of the list, since the bare words may still
  // occur in the conversation.
  EXPECT_EQ(next.find("] померить сахар"), std::string::npos) << "a closed reminder is no longer listed";
}

// Works without the protocol parameter, as what matters here is that the reply is already in the
// database when the process dies.
TEST(ChatTurnCrash, AReplyOutlivesAProcessKilledMidTurn) {
  // The key is made here so that the child can build its own secret keeper with it and read the
  // stored gateway key.
  const Key32 key = Key32::random();
  RepoFixture fx(key);
  // The delay of 1500 ms holds the answer back, leaving time to kill the child before its turn can
  // finish.
  fakes::FakeAiProvider gateway(Json::parse(R"({"replies": [{"text": ["a", "b", "c", "d"], "delay_ms": 1500}]})"));
  gateway.start();
  fx.repo->setSetting("ai_base_url", gateway.address() + "/api/v1");
  fx.repo->setSetting("ai_key", kKey);
  const auto file = fx.db().file();

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An SQLite connection must not be carried across a fork, so the child opens the file anew and
    // uses nothing of the parent's repository.
    auto shared = std::make_shared<RepoShared>();
    shared->db = Database::open(file);
    shared->secrets = std::make_shared<KeySecretKeeper>(key);
    Repository repo(shared, RepoContext{});
    openDiary(repo);
    // No exception may leave this block, or the child would go on as a second copy of the test
    // runner.
    try {
      (void)sendReply(repo, ReplyInput{"сахар 6,2", Json::array(), {}});
    } catch (...) {
    }
    // Ends the child at once, without running destructors or exit handlers on state copied from
    // the parent.
    _exit(0);
  }
  // Polls for up to 10 seconds (500 × 20 ms). A request at the gateway proves that the child is in
  // the middle of its turn, which a fixed sleep could not.
  for (int i = 0; i < 500 && gateway.requests().empty(); ++i) usleep(20000);
  ASSERT_FALSE(gateway.requests().empty()) << "the child never asked the model";
  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone, so the database is read after its last possible write.
  waitpid(child, &status, 0);

  const Rows waiting = listPendingMessages(*fx.repo);
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0]["text"], "сахар 6,2");
}

// The texts of the journal line under the newest answer of the chat.
std::vector<std::string> journalChips(Repository& repo) {
  // Call it once a turn has stored its answer: the last message of the view is taken to be that
  // answer.
  const Json rows = chatView(repo, {})["messages"];
  std::vector<std::string> texts;
  for (const Json& line : rows.back()["destinations"]) {
    if (line["label"] != "Журнал") continue;
    for (const Json& chip : line["chips"]) texts.push_back(chip["text"]);
  }
  return texts;
}

TEST_P(ChatTurnTest, WhatATurnCouldNotWriteShowsUnderItsAnswerUnlessALaterCallWroteIt) {
  // The clock stands at 09:00, so a reading at 11:00 lies in the future and is refused, while
  // yesterday's 22:30 is accepted.
  Json future = glucoseEvent(7, "в 11 будет 7");
  future["at"] = "2025-03-05T11:00";
  Json late = glucoseEvent(5.9, "вчера в 22:30 было 5,9");
  late["at"] = "2025-03-04T22:30";
  Json oats = {{"type", "food"},
               {"item", "овсянка"},
               {"item_new", {{"basis_amount", 100}, {"basis_unit", "г"}, {"data", {{"carbs", 60}}}}},
               {"amount", 200},
               {"amount_unit", "г"},
               {"quote", "съел овсянку 300 г"}};
  // Differs from the refused record only in its quote. The first one quotes 300 г where the person
  // wrote 200 г, so its words are not found in the reply.
  Json mended = oats;
  mended["quote"] = "съел овсянку 200 г";
  const Json first = {glucoseEvent(6.2, "сахар 6,2"), future, late, oats};
  serve({toolReply("", {call("c1", "record_events", {{"events", first}})}),
         toolReply("", {call("c2", "record_events", {{"events", {mended}}})}),
         textReply("Готово.")});

  ASSERT_TRUE(send("сахар 6,2, в 11 будет 7, вчера в 22:30 было 5,9, съел овсянку 200 г"));
  // The oats were refused, then written from the right words: only the reading of the future stays refused.
  EXPECT_EQ(journalChips(repo()),
            (std::vector<std::string>{"✓ вчера 22:30 сахар 5,9", "✓ 09:00 сахар 6,2", "✓ 09:00 овсянка 200 г · У 120 г",
                                      "не записано: сахар — время 11:00 ещё не наступило (сейчас 09:00) — событие из "
                                      "будущего не записывается"}));
}

TEST_P(ChatTurnTest, ACorrectionAndADeletionSayWhatChangedAndWhatWent) {
  const std::string glucose = typeId("glucose");
  // No time is given, so the record gets the clock's 09:00.
  const std::string wrong = insertEvent(repo(), {{"type_id", glucose}, {"data", {{"value", 6.2}}}, {"value", 6.2}});
  const std::string gone = insertEvent(repo(), {{"type_id", glucose},
                                                {"at", "2025-03-04T22:30:00.000+03:00"},
                                                {"data", {{"value", 5.9}}},
                                                {"value", 5.9}});
  // The turn runs at 09:05, yet the correction is shown at 09:00: the corrected record keeps the
  // time of the original. Both records are less than a day old, so the model may still change and
  // delete them.
  fx.clock.advance(std::chrono::minutes(5));
  serve({toolReply("", {call("c1", "fix_events", {{"fixes", {{{"id", wrong.substr(0, 8)}, {"fields", {{"value", 7.1}}},
                                                               {"quote", "не 6,2, а 7,1"}}}}}),
                        call("c2", "delete_events", {{"ids", {gone.substr(0, 8)}}, {"quote", "удали вчерашний"}})}),
         textReply("Готово.")});

  ASSERT_TRUE(send("не 6,2, а 7,1; удали вчерашний"));
  // The corrected record is said once, as the correction, not again as a new one.
  EXPECT_EQ(journalChips(repo()),
            (std::vector<std::string>{"исправлено: 09:00 сахар 6,2 → 7,1", "удалено: сахар 5,9 вчера 22:30"}));
}

}  // namespace
}  // namespace velun

