// The system prompt and the turn prefix of one small program, compared with expected texts.
// The expected files name rows by placeholders ({{name}} for the 8-character prefix, {{name:full}}
// for the whole id), since ids are random.

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "core/assistant/system_prompt.hpp"
#include "core/assistant/turn_context.hpp"
#include "core/common/ids.hpp"
#include "core/common/time.hpp"
#include "core/journal/documents.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/evidence.hpp"
#include "core/journal/hypotheses.hpp"
#include "core/reminders/reminders.hpp"
#include "core/journal/items.hpp"
#include "core/journal/predictions.hpp"
#include "core/journal/program_create.hpp"
#include "core/journal/rules.hpp"
#include "core/journal/types.hpp"
#include "core/storage/person.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

// Reads an expected file and puts this run's ids in place of its placeholders. A file that can't
// be opened gives an empty text, so the mistake appears as a failed comparison. A placeholder
// whose name is not in the map stays as written and also fails the comparison.
std::string expectedText(const std::string& name, const std::map<std::string, std::string>& ids) {
  std::ifstream file(std::string(VELUN_TESTS_DIR) + "/core/assistant/golden/" + name);
  std::stringstream buffer;
  buffer << file.rdbuf();
  std::string text = buffer.str();
  // Drops one final newline, which editors add to the file; further blank lines at the end still
  // count.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  for (const auto& [key, id] : ids) {
    // Two tokens per id. The closing braces are part of the token, so {{food}} can't match inside
    // {{food:full}} and the order of the two makes no difference.
    for (const auto& [token, value] : {std::pair{"{{" + key + "}}", shortId(id)}, std::pair{"{{" + key + ":full}}", id}}) {
      // The search goes on after the inserted value, so replaced text is not scanned again and the
      // loop ends even if a value contained its own token.
      for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
      }
    }
  }
  return text;
}

// Types with a dictionary, an enum, a scale, a hidden field, a computed field and a hint; a hidden type.
Json programFile() {
  // Builds one field entry; the keys in extra are merged last, so they would win over code, name
  // and kind.
  auto field = [](const char* code, const char* name, const char* kind, Json extra = Json::object()) {
    Json entry = {{"code", code}, {"name", name}, {"kind", kind}};
    entry.update(extra);
    return entry;
  };
  // Covers a required number with a unit, an enum and a plain text field. SetUp hides the "device"
  // field after the import.
  Json sugar = {{"code", "sugar"}, {"name", "Сахар"}, {"main_field", "value"},
                {"hint", "Голое число без единицы — сахар."},
                {"fields", Json::array({field("value", "Глюкоза", "number", {{"unit", "ммоль/л"}, {"required", 1}}),
                                        field("context", "Когда", "enum",
                                              {{"options", Json::array({"натощак", "после еды"})}}),
                                        field("device", "Прибор", "text")})}};
  // The type with a dictionary: both fields are marked from_item, and SetUp creates an item for
  // it.
  Json food = {{"code", "food"}, {"name", "Еда"}, {"has_items", 1}, {"main_field", "carbs"},
               {"fields", Json::array({field("carbs", "Углеводы", "number", {{"unit", "г"}, {"from_item", 1}}),
                                       field("kcal", "Калории", "number", {{"unit", "ккал"}, {"from_item", 1}})})}};
  Json mood = {{"code", "mood"}, {"name", "Настроение"}, {"main_field", "level"},
               {"fields", Json::array({field("level", "Сила", "scale", {{"options", {{"min", 0}, {"max", 3}}}})})}};
  // The points are described by a formula: minutes times the factor that k gives for the
  // intensity. The walk in SetUp therefore passes only minutes and intensity; 40 light minutes at
  // 0.5 make 20 points.
  Json walk = {
      {"code", "walk"}, {"name", "Ходьба"}, {"main_field", "points"},
      {"fields",
       Json::array({field("minutes", "Минуты", "number", {{"unit", "мин"}}),
                    field("intensity", "Интенсивность", "enum", {{"options", Json::array({"лёгкая", "высокая"})}}),
                    field("points", "Баллы", "number",
                          {{"unit", "балл"},
                           {"formula", {{"mul", "minutes"}, {"by", "intensity"}, {"k", {{"лёгкая", 0.5}, {"высокая", 2}}}}}})})}};
  Json pulse = {{"code", "pulse"}, {"name", "Пульс"}, {"fields", Json::array({field("value", "Пульс", "int")})}};
  // Besides the types, the program brings one prompt, one rule, two measures of which one is
  // verified, and a document skeleton. SetUp relies on there being a program rule.
  return {{"format", "velunor-profile"},
          {"version", 1},
          {"profile", {{"name", "Проверка"}}},
          {"types", Json::array({sugar, food, mood, walk, pulse})},
          {"prompts", {{"chat", "Профиль: проверка.\n\n- Голое число — сахар."}}},
          {"rules", Json::array({"Не предлагай прогулки после 22:00."})},
          {"measures", Json::array({{{"name", "ложка"}, {"amount", 5}, {"unit", "г"}, {"verified", true}},
                                    {{"name", "кружка"}, {"amount", 300}, {"unit", "мл"}}})},
          {"documents", {{"main", {{"title", "Главный документ"}, {"skeleton", "# Главный документ\n\nЦель: сахар ниже 7."}}}}}};
}

// Builds one fixed diary for both tests. Changing any record in it can change either expected
// text, so the golden files have to be updated along with it.
class ContextGoldenTest : public ::testing::Test {
 protected:
  // The order matters: the program creates the types, events need their ids, evidence needs the
  // hypothesis and the events, and test mode comes last.
  void SetUp() override {
    Repository& repo = *fx.repo;
    createProfile(repo, ProfileSource::fromImport(programFile()));
    // The imported program has no mark for hidden, so the type and the field are hidden directly
    // in the tables. Both statements are limited to the current profile.
    repo.db().execute("UPDATE types SET status = 'hidden' WHERE code = 'pulse' AND profile_id = ?", {repo.profileId()});
    repo.db().execute(
        "UPDATE type_fields SET hidden = 1 WHERE code = 'device' AND type_id IN (SELECT id FROM types WHERE profile_id = ?)",
        {repo.profileId()});
    // Type ids are new in each run, so they are looked up by code once the profile exists.
    std::map<std::string, std::string> type_ids;
    for (const Row& type : loadTypes(repo)) type_ids[type["code"].get<std::string>()] = type["id"].get<std::string>();

    // Fills the personal settings with one place, one instrument and one quick button. The
    // instrument and the button refer to types by their codes (sugar, food, mood), not by ids.
    savePerson(repo, {{"city", "Красноярск"},
                      {"district", "Октябрьский"},
                      {"insurance", "oms"},
                      {"travel", "auto"},
                      {"priority", "closer"},
                      {"places", Json::array({{{"kind", "аптека"}, {"name", "Аптека у дома"},
                                               {"address", "ул. Ленина, 5"}, {"note", "до 22:00"}}})},
                      {"instruments", Json::array({{{"name", "Сателлит Экспресс"}, {"model", "ПКГ-03"},
                                                    {"measures", "sugar"}, {"precision", "±0,85 ммоль/л"},
                                                    {"note", "полоски кончаются"}}})},
                      {"quick", Json::array({{{"id", "q1"}, {"label", "Кофе"},
                                              {"events", Json::array({{{"type", "food"}, {"item", "Кофе"}},
                                                                      {{"type", "mood"}}})}}})}});
    // Takes the id of the single rule that came with the program; at() throws if the import
    // brought none.
    ids["rule_program"] = listRules(repo, "program").at(0)["id"].get<std::string>();
    ids["rule_personal"] = addRule(repo, "Я не ем свинину.", "personal");
    ids["labs"] = createDocument(repo, "note", "Список анализов", "# Список анализов");

    // Before the 24-hour window: left out.
    insertEvent(repo, {{"type_id", type_ids["sugar"]}, {"at", "2025-03-04T08:00:00.000+03:00"}, {"data", {{"value", 7.2}}}});
    // The buckwheat meal at 13:10 the day before is 19 hours 50 minutes old at the fixture's
    // 09:00, so it falls inside the window. Its amount is listed as assumed, not stated by the
    // user.
    const Row buckwheat = createItem(repo, type_ids["food"], "Гречка");
    ids["food"] = insertEvent(repo, {{"type_id", type_ids["food"]}, {"item_id", buckwheat["id"]},
                                     {"at", "2025-03-04T13:10:00.000+03:00"}, {"amount", 150}, {"amount_unit", "г"},
                                     {"data", {{"carbs", 30.5}, {"kcal", 170}}}, {"assumed", Json::array({"amount"})}});
    // An event with a duration: at_from is the start and at is the end, 40 minutes apart, in
    // agreement with the minutes field.
    ids["walk"] = insertEvent(repo, {{"type_id", type_ids["walk"]}, {"at_from", "2025-03-04T19:00:00.000+03:00"},
                                     {"at", "2025-03-04T19:40:00.000+03:00"},
                                     {"data", {{"minutes", 40}, {"intensity", "лёгкая"}}}});
    // The reading is marked as imported and fills the enum field as well, unlike the other sugar
    // readings here.
    ids["sugar"] = insertEvent(repo, {{"type_id", type_ids["sugar"]}, {"at", "2025-03-05T07:30:00.000+03:00"},
                                      {"origin", "import"}, {"data", {{"value", 5.3}, {"context", "натощак"}}}});

    // The details hold a blank line and an indented second paragraph, so the expected texts also
    // fix what becomes of such whitespace wherever the details are printed.
    ids["h_buckwheat"] = saveHypothesis(
        repo, {{"title", "Гречка поднимает сахар сильнее риса"},
               {"basis", "два замера после гречки"},
               {"details", "Механизм: много крахмала.\n\n   Опровергнет: сахар ниже 7 через 2 часа."}});
    // Differs from the first hypothesis in having a status and a pin of its own.
    ids["h_walk"] = saveHypothesis(repo, {{"title", "Ходьба снижает сахар"}, {"status", "probable"},
                                          {"details", "Только после еды."}, {"pinned", 1}});
    // The id is not kept, so an expected file has no placeholder with which to name this closed
    // hypothesis.
    saveHypothesis(repo, {{"title", "Кофе поднимает сахар"}, {"status", "rejected"},
                          {"closed_reason", "три замера без разницы"}});
    // One link for and one against, so the same hypothesis has evidence on both sides.
    linkEvidence(repo, ids["h_buckwheat"], ids["food"], "for");
    linkEvidence(repo, ids["h_buckwheat"], ids["walk"], "against");
    // Tied to a hypothesis and due at 11:00, two hours after the fixture's time. The next
    // prediction has neither a hypothesis nor a target time.
    ids["p_target"] = addPrediction(repo, {{"type_id", type_ids["sugar"]}, {"hypothesis_id", ids["h_buckwheat"]},
                                           {"low", 6}, {"high", 8}, {"criteria", "выше 8 — версия держится"},
                                           {"target_at", "2025-03-05T11:00:00.000+03:00"}});
    ids["p_next"] = addPrediction(repo, {{"type_id", type_ids["sugar"]}, {"low", 5}, {"high", 7}, {"criteria", "выше 7 — много"}});
    // Daily and still ahead today, at 21:00.
    ids["r_sleep"] = addReminder(repo, {.at = "2025-03-05T21:00:00.000+03:00", .text = "замер перед сном", .repeat = "daily"});
    // Its time, 08:30, has already passed at 09:00; the next call marks it as fired at that very
    // minute.
    ids["r_pill"] = addReminder(repo, {.at = "2025-03-05T08:30:00.000+03:00", .text = "таблетка"});
    setReminder(repo, ids["r_pill"], {{"status", "fired"}, {"fired_at", "2025-03-05T08:30:00.000+03:00"}});
    // A daily reminder that went off this morning: its next time is tomorrow at 07:00, and
    // fired_at holds today's.
    ids["r_morning"] = addReminder(repo, {.at = "2025-03-06T07:00:00.000+03:00", .text = "замер натощак", .repeat = "daily"});
    setReminder(repo, ids["r_morning"], {{"fired_at", "2025-03-05T07:00:00.000+03:00"}});
    // Cancelled as soon as it is added; its id is needed for nothing else.
    cancelReminder(repo, addReminder(repo, {.at = "2025-03-05T10:00:00.000+03:00", .text = "отменённое"}));

    // Switched on after the ordinary records, so that just the reading and the draft below are
    // written in test mode. It is not switched off, so both texts are built with the mode on.
    repo.setTestMode(true);
    ids["sugar_test"] =
        insertEvent(repo, {{"type_id", type_ids["sugar"]}, {"at", "2025-03-05T08:55:00.000+03:00"}, {"data", {{"value", 6.1}}}});
    ids["draft"] = createDocument(repo, "note", "Черновик", "черновик");
  }

  testing::RepoFixture fx;
  // Maps a placeholder name to the whole id. The keys are a contract with the golden files: rename
  // one here and its placeholders there stop being replaced.
  std::map<std::string, std::string> ids;
};

TEST_F(ContextGoldenTest, SystemPromptMatchesExpectedText) {
  EXPECT_EQ(systemPromptFor(*fx.repo), expectedText("system_prompt.txt", ids));
}

TEST_F(ContextGoldenTest, TurnPrefixMatchesExpectedText) {
  TurnContextInput input;
  input.compactSummary = "Говорили о гречке и прогулках.";
  // A fixed goals text that ignores both arguments, so the test covers where the block lands in
  // the prefix and not how goals are worded.
  input.goalsBlock = [](const Repository&, TimePoint) {
    return std::string(
        "[Цели (заговаривай о них, только когда в ответе записи есть «[Цель — повод сказать]» или пользователь "
        "спросил):\n[g1] сахар натощак ниже 6]");
  };
  // The time is passed in from the fixture's clock, which keeps the 24-hour window and the times
  // in the text the same in each run.
  EXPECT_EQ(turnPrefix(*fx.repo, fx.repo->now(), input), expectedText("turn_prefix.txt", ids));
}

}  // namespace
}  // namespace velun
