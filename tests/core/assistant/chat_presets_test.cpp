/*
 * Checks how the chat's preset (placeholder, hint and commands) is seeded, read, validated and
 * saved under the prompt name "chat:ui". The tests compare three views of it: what chatPresets
 * returns, the raw text from getPrompt, and the list of revisions. A plain read can itself write
 * the built-in preset, so the order of reads and saves inside a test decides how many revisions it
 * expects. Two checks guard saving: validateChatPresets works on the JSON form, and the editor's
 * save first cleans the rows and then words its errors for a person.
 */
#include <gtest/gtest.h>

#include "core/assistant/chat_presets.hpp"
#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/journal/program_create.hpp"
#include "core/storage/prompts.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

// Goes through text to turn key-ordered JSON into the plain Json type that chatPresets returns, so
// the two can be compared.
Json asJson(const OrderedJson& object) { return Json::parse(object.dump()); }

class ChatPresetsTest : public ::testing::Test {
 protected:
  Repository& repo() { return *fx.repo; }
  // Newest first: index 0 is the revision written last.
  Rows revisions() { return promptRevisions(repo(), "chat:ui"); }

  testing::RepoFixture fx;  // a program from the diabetes template
};

TEST_F(ChatPresetsTest, FirstReadStoresTheBuiltInPresetOnce) {
  EXPECT_EQ(chatPresets(repo()), asJson(builtinChatPreset("diabetes")));
  ASSERT_EQ(revisions().size(), 1u);
  EXPECT_EQ(revisions()[0]["author"], "ai");
  EXPECT_EQ(revisions()[0]["reason"], "заготовка чата");
  EXPECT_EQ(getPrompt(repo(), "chat:ui"), builtinChatPreset("diabetes").dump(2));

  // The second read finds the stored preset and must not write again, or the history would grow
  // with each opening of the chat.
  EXPECT_EQ(chatPresets(repo()), asJson(builtinChatPreset("diabetes")));
  EXPECT_EQ(revisions().size(), 1u);
}

// Author "ai" marks a preset the person never edited, so a read may replace it when it differs
// from the built-in one. The replacement is a new revision and the old text stays in the history.
TEST_F(ChatPresetsTest, PresetWrittenByTheAssistantFollowsTheBuiltInOne) {
  setPrompt(repo(), "chat:ui", R"({"placeholder": "старая заготовка", "commands": []})", "ai", "заготовка чата");

  EXPECT_EQ(chatPresets(repo()), asJson(builtinChatPreset("diabetes")));
  ASSERT_EQ(revisions().size(), 2u);
  EXPECT_EQ(revisions()[0]["reason"], "заготовка чата обновлена");
  EXPECT_EQ(getPrompt(repo(), "chat:ui"), builtinChatPreset("diabetes").dump(2));
}

TEST_F(ChatPresetsTest, PersonsOwnPresetIsKeptAndABrokenOneIsLeftInTheStore) {
  // There is no hint here, and the preset must read back without one: missing keys are not filled
  // from the built-in preset.
  const Json own = {{"placeholder", "Пиши"}, {"commands", Json::array({{{"name", "чай"}, {"kind", "send"}, {"text", "Чай"}}})}};
  saveChatPresets(repo(), own);
  EXPECT_EQ(chatPresets(repo()), own);
  EXPECT_EQ(revisions()[0]["author"], "user");
  EXPECT_EQ(revisions()[0]["reason"], "правка в профиле");

  // Written past the check (an older device, an import): the chat falls back, the store is not touched.
  const std::string broken = R"({"commands": [{"name": "с/без", "kind": "send", "text": "x"}]})";
  // setPrompt stores the text without the preset check, so a command name with a slash gets in.
  // The later count of two covers the save and this import; a read that repaired the store would
  // add a third.
  setPrompt(repo(), "chat:ui", broken, "user", "импорт");
  EXPECT_EQ(chatPresets(repo()), asJson(builtinChatPreset("diabetes")));
  EXPECT_EQ(getPrompt(repo(), "chat:ui"), broken);
  EXPECT_EQ(revisions().size(), 2u);
}

// The cases run in turn on one repository, so each result must follow the profile created last and
// not an earlier one.
TEST_F(ChatPresetsTest, PresetFollowsTheTemplateElseTheTypes) {
  struct Case {
    const char* what;
    ProfileSource source;
    const char* preset;
  };
  // An import carries no template code, only types. Its single type then decides the preset, and
  // "steps" matches neither known type and falls to "empty".
  auto typed = [](const char* code) {
    return ProfileSource::fromImport({{"format", "velunor-profile"},
                                      {"profile", {{"name", code}}},
                                      {"types", Json::array({{{"code", code}, {"name", code}}})}});
  };
  const Case cases[] = {
      {"weight template", ProfileSource::fromTemplate("weight"), "weight"},
      {"empty template", ProfileSource::fromTemplate("empty"), "empty"},
      {"import with glucose", typed("glucose"), "diabetes"},
      {"import with weight", typed("weight"), "weight"},
      {"import with neither", typed("steps"), "empty"},
  };
  for (const Case& c : cases) {
    createProfile(repo(), c.source);
    EXPECT_EQ(chatPresetCode(repo()), c.preset) << c.what;
  }
}

// Indexes in these messages count from zero, while the editor's messages further down count from
// one.
TEST(ChatPresetsCheck, MessagesNameTheProblem) {
  struct Case {
    Json presets;
    std::vector<std::string> messages;
  };
  // An empty list means valid, as for a preset with only a placeholder. In the last case entry 0
  // passes with a hyphen, a digit and an underscore, entry 1 fails on name, kind and blank text,
  // and entry 2 fails on the space in its name.
  const Case cases[] = {
      {Json::array(), {"chat:ui — JSON-объект {placeholder, hint, commands}"}},
      {{{"commands", "день"}}, {"commands — массив"}},
      {{{"placeholder", "без команд"}}, {}},
      {{{"commands", Json::array({{{"name", "сводка-дня_2"}, {"kind", "insert"}, {"text", "Сводка"}},
                                   {{"name", "/день"}, {"kind", "run"}, {"text", " "}},
                                   {{"name", "два слова"}, {"kind", "send"}, {"text", "x"}}})}},
       {"commands[1]: name — одно слово без «/»", "commands[1]: kind — insert (вставить в поле) | send (отправить сразу)",
        "commands[1]: нет text", "commands[2]: name — одно слово без «/»"}},
  };
  for (const Case& c : cases) EXPECT_EQ(validateChatPresets(c.presets), c.messages) << c.presets.dump();

  testing::RepoFixture fx;
  try {
    saveChatPresets(*fx.repo, {{"commands", Json::array({{{"name", "a/b"}, {"kind", "send"}}})}});
    FAIL() << "saved";
  } catch (const UserError& error) {
    EXPECT_STREQ(error.what(), "commands[0]: name — одно слово без «/»; commands[0]: нет text");
  }
  // Read with getPrompt on purpose: chatPresets would store the built-in preset and hide whether
  // the refused save wrote anything.
  EXPECT_EQ(getPrompt(*fx.repo, "chat:ui"), "");
}

// One row of the program screen's editor.
Json row(const char* name, const char* kind, const char* desc, const char* text) {
  return {{"name", name}, {"kind", kind}, {"desc", desc}, {"text", text}};
}

// Names lose outer spaces and a leading slash, so "/ сон" becomes "сон". A row with neither name
// nor text is dropped even if it has a description. Texts keep their double and trailing spaces,
// since they go into the chat as typed.
TEST_F(ChatPresetsTest, EditorSaveCleansNamesDropsEmptyRowsAndKeepsTextsAsTyped) {
  const Json form = {{"placeholder", " Что было? "},
                     {"hint", "Пиши как есть."},
                     {"commands", Json::array({row(" /чай ", "send", " Чай с сахаром ", "Выпил чай"),
                                               row("", "insert", "", "   "),
                                               row("/", "insert", "забытая строка", ""),
                                               row("вес", "insert", "", "Вес  кг"),
                                               row("/ сон", "insert", "", "Спал ")})}};
  const Json expected = {{"placeholder", "Что было?"},
                         {"hint", "Пиши как есть."},
                         {"commands", Json::array({row("чай", "send", "Чай с сахаром", "Выпил чай"),
                                                   row("вес", "insert", "", "Вес  кг"),
                                                   row("сон", "insert", "", "Спал ")})}};
  EXPECT_EQ(saveChatPresetsForm(repo(), form), expected);
  EXPECT_EQ(chatPresetsForm(repo()), expected);
  EXPECT_EQ(revisions()[0]["author"], "user") << "the person's edit stops following the built-in preset";
  EXPECT_EQ(parseJson(getPrompt(repo(), "chat:ui"))["commands"], expected["commands"]);
}

// Row numbers count from one and include rows that would be dropped: the blank first row still
// makes the second one "Команда 2". A lone slash is dropped when its text is blank but refused
// when it has text.
TEST_F(ChatPresetsTest, EditorRefusalNamesTheRowAndFieldAndStoresNothing) {
  struct Case {
    const char* what;
    Json commands;
    std::string message;
  };
  const Case cases[] = {
      {"a kind the chat cannot run", Json::array({row("чай", "run", "", "Чай")}),
       "Команда 1: вид — «вставить» или «отправить»"},
      {"rows counted as the editor shows them, dropped ones too",
       Json::array({row(" ", "insert", "", ""), row("два слова", "send", "", "Сводка")}),
       "Команда 2: имя «два слова» — одно слово из букв, цифр, «_» или «-»"},
      {"a slash alone is no name", Json::array({row("/", "send", "", "Сводка")}),
       "Команда 1: нет имени — впиши одно слово, его набирают после «/»"},
      {"every problem at once",
       Json::array({row("день", "send", "", "Сводка"), row("а/б", "", "", "  ")}),
       "Команда 2: имя «а/б» — одно слово из букв, цифр, «_» или «-»; Команда 2: вид — «вставить» или «отправить»; "
       "Команда 2: нет текста — что вставить в поле или отправить ИИ"},
  };
  // This read stores the built-in preset, which is the single revision expected at the end. Any
  // refused save that still wrote would raise the count.
  const Json stored = chatPresets(repo());
  for (const Case& c : cases) {
    try {
      (void)saveChatPresetsForm(repo(), {{"placeholder", "Новое"}, {"commands", c.commands}});
      ADD_FAILURE() << c.what << ": saved";
    } catch (const UserError& error) {
      EXPECT_EQ(error.what(), c.message) << c.what;
    }
  }
  EXPECT_EQ(revisions().size(), 1u);
  EXPECT_EQ(chatPresets(repo()), stored);
}

// A built-in preset is the fallback when the stored one fails the check, so it has to pass that
// check itself.
TEST(ChatPresetsBuiltIn, EveryBuiltInPresetPassesTheCheck) {
  for (const char* code : {"diabetes", "weight", "empty"}) {
    EXPECT_TRUE(validateChatPresets(asJson(builtinChatPreset(code))).empty()) << code;
  }
}

}  // namespace
}  // namespace velun
