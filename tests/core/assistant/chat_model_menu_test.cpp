/*
 * Checks the chat's model menu, the choice of a model and the chip that shows it. All three meet
 * only in the settings: the cached list feeds the menu, chooseChatModel writes chat_model and the
 * recent list, and the menu and chip read the choice back. An empty chat_model means the default
 * model, so a choice of the default is stored as empty. The tests write these settings directly to
 * set up each state.
 */
#include "core/assistant/chat_model_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/repo_fixture.hpp"

namespace velun {
namespace {

constexpr const char* kGateway = "https://gw.example/v1";

// Entries as fetchModelList stores them.
Json sampleList() {
  // The rows differ on purpose: both prices, none, only the input price, and fractional ones. One
  // name merely repeats its id.
  return Json::parse(R"([
    {"id": "anthropic/claude-opus-5.5", "name": "Claude Opus 5.5", "photo": true, "in": 1500, "out": 7500, "context": 200000},
    {"id": "deepseek/chat", "name": "deepseek/chat", "photo": false, "in": null, "out": null, "context": null},
    {"id": "google/gemini-2.5-flash-lite", "name": "Gemini Flash Lite", "photo": true, "in": 10, "out": null, "context": null},
    {"id": "yandex/gpt-lite", "name": "ЯндексGPT Лайт", "photo": false, "in": 0.5, "out": 1.25, "context": null}
  ])");
}

class ChatModelMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { repo().setSetting("ai_base_url", kGateway); }
  Repository& repo() { return *fixture.repo; }
  void cache(const Json& list) {
    // The list is wrapped with the gateway it belongs to, the same address SetUp puts in
    // ai_base_url, and saved as text.
    repo().setSetting("ai_models_cache", Json{{"at", ""}, {"base", kGateway}, {"list", list}}.dump());
  }
  static std::vector<std::string> ids(const Json& entries) {
    std::vector<std::string> out;
    for (const Json& entry : entries) out.push_back(entry["id"]);
    return out;
  }
  // Parsing throws on broken JSON, so this also checks that the stored list is readable.
  Json recentStored() { return Json::parse(repo().getSetting("chat_models_recent")); }

  testing::RepoFixture fixture;
};

TEST_F(ChatModelMenuTest, AQueryMatchesIdOrNameInAnyCase) {
  cache(sampleList());
  struct Case {
    const char* query;
    std::vector<std::string> ids;
  };
  // Spaces around the query are ignored and case is folded for Cyrillic as well. "lite" finds
  // yandex/gpt-lite by its id, since its name says "Лайт"; "лайт" finds the same model by its
  // name.
  const Case cases[] = {
      {"", {"anthropic/claude-opus-5.5", "deepseek/chat", "google/gemini-2.5-flash-lite", "yandex/gpt-lite"}},
      {"CLAUDE", {"anthropic/claude-opus-5.5"}},
      {"  gemini ", {"google/gemini-2.5-flash-lite"}},
      {"лайт", {"yandex/gpt-lite"}},
      {"ЯНДЕКС", {"yandex/gpt-lite"}},
      {"lite", {"google/gemini-2.5-flash-lite", "yandex/gpt-lite"}},
      {"nothing-like-it", {}},
  };
  for (const auto& c : cases) {
    const Json menu = chatModelMenu(repo(), c.query);
    EXPECT_EQ(ids(menu["models"]), c.ids) << c.query;
    EXPECT_EQ(menu["allLabel"], "Все — " + std::to_string(c.ids.size())) << c.query;
    EXPECT_FALSE(menu.contains("empty")) << "a list is cached, only nothing matched: " << c.query;
  }
}

TEST_F(ChatModelMenuTest, TheMenuNamesEachModelWithItsTagPricesAndTheCurrentOne) {
  cache(sampleList());
  repo().setSetting("chat_model", "yandex/gpt-lite");
  repo().setSetting("chat_models_recent", R"(["yandex/gpt-lite", "gone/model"])");
  const Json menu = chatModelMenu(repo(), "");
  EXPECT_EQ(menu["title"], "Модель");
  EXPECT_EQ(menu["placeholder"], "Найти: claude, gemini, deepseek…");
  EXPECT_EQ(menu["defaultLabel"], "По умолчанию");
  // ai_model is not set in this test, so this is the built-in default, and it is not current
  // because the chat has its own choice.
  EXPECT_EQ(menu["defaultId"], "anthropic/claude-opus-5.5");
  EXPECT_EQ(menu["defaultCurrent"], false);
  // Missing data leaves keys out: no tag without photo support, no detail without prices. When
  // just one price is missing, a dash takes its place, as in "10 / —", and fractions get a decimal
  // comma.
  EXPECT_EQ(menu["models"], Json::parse(R"([
    {"id": "anthropic/claude-opus-5.5", "name": "Claude Opus 5.5", "photo": true, "tag": "фото",
     "detail": "anthropic/claude-opus-5.5 · 1500 / 7500 ₽ за 1М", "current": false},
    {"id": "deepseek/chat", "name": "deepseek/chat", "photo": false, "current": false},
    {"id": "google/gemini-2.5-flash-lite", "name": "Gemini Flash Lite", "photo": true, "tag": "фото",
     "detail": "google/gemini-2.5-flash-lite · 10 / — ₽ за 1М", "current": false},
    {"id": "yandex/gpt-lite", "name": "ЯндексGPT Лайт", "photo": false,
     "detail": "yandex/gpt-lite · 0,5 / 1,25 ₽ за 1М", "current": true}
  ])"));
  EXPECT_EQ(menu["recent"], Json::parse(R"([
    {"id": "yandex/gpt-lite", "name": "ЯндексGPT Лайт", "photo": false,
     "detail": "yandex/gpt-lite · 0,5 / 1,25 ₽ за 1М", "current": true},
    {"id": "gone/model", "name": "gone/model", "photo": false, "current": false}
  ])")) << "recent choices in their order; one no longer listed stays by its id";
  EXPECT_FALSE(chatModelMenu(repo(), "gpt").contains("recent")) << "a search shows matches only";
}

TEST_F(ChatModelMenuTest, AtMostEightyAreListedButAllMatchesAreCounted) {
  Json list = Json::array();
  // Ids run from m/0 to m/84, so a list cut at eighty ends with m/79.
  for (int i = 0; i < 85; ++i) list.push_back({{"id", "m/" + std::to_string(i)}, {"name", "Model " + std::to_string(i)}});
  cache(list);
  const Json all = chatModelMenu(repo(), "");
  EXPECT_EQ(all["models"].size(), 80u);
  EXPECT_EQ(all["models"].back()["id"], "m/79");
  EXPECT_EQ(all["allLabel"], "Все — 85");
  const Json narrowed = chatModelMenu(repo(), "model 8");
  // "model 8" is matched inside the names: Model 8 and Model 80 to 84. The last four lie beyond
  // the eightieth place of the full list, so the search runs before the cut.
  EXPECT_EQ(ids(narrowed["models"]), (std::vector<std::string>{"m/8", "m/80", "m/81", "m/82", "m/83", "m/84"}));
}

TEST_F(ChatModelMenuTest, WithoutACachedListTheMenuSaysHowToLoadIt) {
  const Json menu = chatModelMenu(repo(), "");
  EXPECT_EQ(menu["models"], Json::array());
  EXPECT_EQ(menu["allLabel"], "Все — 0");
  EXPECT_EQ(menu["empty"], "Список ещё не загружен — «Обновить».");
  // Nothing was chosen for the chat, so the default counts as the current model.
  EXPECT_EQ(menu["defaultCurrent"], true);
}

TEST_F(ChatModelMenuTest, ChoosingKeepsSixRecentModelsNewestFirstWithoutRepeats) {
  EXPECT_EQ(chooseChatModel(repo(), "a/one"), "Модель чата: a/one");
  EXPECT_EQ(repo().getSetting("chat_model"), "a/one");
  // The spaces are trimmed before the id is stored and shown.
  EXPECT_EQ(chooseChatModel(repo(), " b/two "), "Модель чата: b/two");
  EXPECT_EQ(chooseChatModel(repo(), "a/one"), "Модель чата: a/one");
  // Choosing a/one again moved it to the front instead of adding it twice.
  EXPECT_EQ(recentStored(), Json::array({"a/one", "b/two"}));

  repo().setSetting("ai_model", "c/default");
  // An empty id and the default's own id mean the same choice. Both leave chat_model empty, so the
  // chat follows the default if that changes later.
  for (const char* id : {"", "c/default"}) {
    EXPECT_EQ(chooseChatModel(repo(), id), "Модель чата — по умолчанию: c/default") << id;
    EXPECT_EQ(repo().getSetting("chat_model"), "") << id;
  }
  // The default enters the recent list under its real id, and once, though it was chosen twice.
  EXPECT_EQ(recentStored(), Json::array({"c/default", "a/one", "b/two"}));

  for (const char* id : {"d", "e", "f", "g"}) (void)chooseChatModel(repo(), id);
  // Four new ids on top of three make seven, so the oldest, b/two, falls off.
  EXPECT_EQ(recentStored(), Json::array({"g", "f", "e", "d", "c/default", "a/one"}));

  repo().setSetting("chat_models_recent", "{broken");
  (void)chooseChatModel(repo(), "h");
  // An unreadable recent list counts as empty: the choice goes through and starts a new one.
  EXPECT_EQ(recentStored(), Json::array({"h"}));
}

TEST_F(ChatModelMenuTest, TheChipShowsTheShortNameAndWhetherTheChatChoseItself) {
  struct Case {
    const char* chat_model;
    const char* label;
  };
  // The label is the part after the last slash, with hyphens turned into spaces and a leading
  // "claude-" dropped: "anthropic/claude-opus-5.5" gives "opus 5.5". A bare "claude" stays, and an
  // id with nothing after the slash is shown whole.
  const Case cases[] = {
      {"anthropic/claude-opus-5.5", "opus 5.5"},
      {"claude-sonnet-5", "sonnet 5"},
      {"google/gemini-2.5-flash-lite", "gemini 2.5 flash lite"},
      {"openrouter/x-ai/grok-4", "grok 4"},
      {"my/claude", "claude"},
      {"odd/", "odd/"},
  };
  for (const auto& c : cases) {
    repo().setSetting("chat_model", c.chat_model);
    EXPECT_EQ(chatModelChip(repo()), Json({{"label", c.label}, {"custom", true}, {"title", "выбрана в чате, не по умолчанию"}}))
        << c.chat_model;
  }
  repo().setSetting("chat_model", "");
  // With the default in use the title key is absent, not empty.
  EXPECT_EQ(chatModelChip(repo()), Json({{"label", "opus 5.5"}, {"custom", false}})) << "the default model";
}

}  // namespace
}  // namespace velun
