/*
 * The tests drive quick buttons from JSON to stored records and back. A button's event templates
 * are recorded, listed and undone, repeated hand-written records come out as suggestions, and
 * templates are matched against records by value. Tests that need storage build their own
 * RepoFixture, so nothing written by one is seen by another. Results are read through the journal
 * functions and, for messages and items, straight from the tables with SQL. The last test closes
 * the loop: a suggestion becomes a button, which silences both the suggestion and the offer made
 * from its record.
 */
#include "core/journal/quick_buttons.hpp"

#include <gtest/gtest.h>

#include "core/common/errors.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/quick_settings.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// The window runs over five whole days at +03:00. It has to contain the fixture clock's present
// moment, because a recorded button is looked up through it.
const char* kFrom = "2025-03-01T00:00:00+03:00";
const char* kTo = "2025-03-06T00:00:00+03:00";

TEST(QuickButtons, TwoTemplatesWriteTwoRecordsUnderOneMessageAndUndoTakesAllBack) {
  RepoFixture f;
  auto& repo = *f.repo;
  const Json button = {{"id", "q1"}, {"label", "Завтрак"}, {"icon", "🍽"},
                       {"events", {{{"type", "food"}, {"item", "Кофе с молоком"}, {"amount", 1}, {"amount_unit", "чашка"}},
                                   {{"type", "med"}, {"item", "Метформин"}, {"data", {{"taken", true}}}}}}};
  // The recording carries the ids of both events and the one message they share. Undo takes the
  // same object, so it needs no search to find what to remove.
  const QuickRecording recording = recordQuickButton(repo, button);
  ASSERT_EQ(recording.eventIds.size(), 2u);
  Rows written = listEvents(repo, kFrom, kTo);
  ASSERT_EQ(written.size(), 2u);
  for (const Row& event : written) {
    EXPECT_EQ(event["message_id"], recording.messageId);
    // The quote is the icon, a space and the label: "🍽" and "Завтрак" give "🍽 Завтрак". The
    // message text below is built the same way.
    EXPECT_EQ(event["quote"], "🍽 Завтрак");
    EXPECT_EQ(event["origin"], "quick");
    EXPECT_EQ(event["created_by"], "user");
  }
  EXPECT_EQ(repo.db().scalar("SELECT source FROM items WHERE name = 'Метформин'"), "кнопка");
  EXPECT_EQ(repo.db().scalar("SELECT role || ':' || text FROM messages WHERE id = ?", {recording.messageId}), "quick:🍽 Завтрак");

  undoQuickButton(repo, recording);
  EXPECT_TRUE(listEvents(repo, kFrom, kTo).empty());
  // Undo marks the message and leaves its row in place, which is why a lookup by id still finds
  // it.
  EXPECT_EQ(repo.db().scalar("SELECT deleted FROM messages WHERE id = ?", {recording.messageId}), 1);
}

TEST(QuickButtons, AButtonOfAnotherProgramWritesNothing) {
  RepoFixture f;
  auto& repo = *f.repo;
  // The first template is of a known type and the second is not. The order matters: it shows that
  // a refusal at the second leaves no trace of the first.
  const Json button = {{"label", "Голод"}, {"events", {{{"type", "glucose"}}, {{"type", "hunger"}}}}};
  try {
    recordQuickButton(repo, button);
    // FAIL() returns from the test, so the checks after the catch run only when the error was
    // thrown.
    FAIL() << "recorded";
  } catch (const UserError& error) {
    EXPECT_STREQ(error.what(), "В этой программе нет вида записей «hunger» — кнопка «Голод» из другой программы.");
  }
  EXPECT_TRUE(listEvents(repo, kFrom, kTo).empty());
  EXPECT_EQ(repo.db().scalar("SELECT count(*) FROM messages WHERE deleted = 0"), 0);
}

TEST(QuickButtons, FrequentHandWrittenRecordsBecomeSuggestions) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string smoke = repo.db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = 'smoke'", {repo.profileId()});
  const std::string glucose = repo.db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = 'glucose'", {repo.profileId()});
  for (int day = 1; day <= 4; ++day) {
    const std::string at = "2025-03-0" + std::to_string(day) + "T10:00:00+03:00";
    // Four records with the same value and the same hour form one habit, hence the count of 4
    // below. The "assumed" mark is there to prove that it gets dropped.
    insertEvent(repo, {{"type_id", smoke}, {"at", at}, {"data", {{"value", 1}}}, {"assumed", {"at"}}});
  }
  for (int day = 1; day <= 3; ++day) {
    // The values are 6, 7 and 8, so no reading repeats and glucose earns no suggestion in spite of
    // its three records.
    insertEvent(repo, {{"type_id", glucose}, {"at", "2025-03-0" + std::to_string(day) + "T08:00:00+03:00"},
                       {"data", {{"value", 5 + day}}}});
  }
  Json suggestions = suggestQuickButtons(repo, Json::array(), f.clock.now());
  ASSERT_EQ(suggestions.size(), 1u) << "the readings differ each time";
  EXPECT_EQ(suggestions[0]["label"], "Курево");
  EXPECT_EQ(suggestions[0]["icon"], "🚬");
  EXPECT_EQ(suggestions[0]["count"], 4);
  EXPECT_EQ(suggestions[0]["events"][0]["assumed"], Json::array()) << "time guesses do not travel into a button";

  // A suggestion has the shape of a button, so it can stand in the list of existing ones and must
  // then suppress itself.
  Json existing = Json::array({suggestions[0]});
  EXPECT_TRUE(suggestQuickButtons(repo, existing, f.clock.now()).empty());
  EXPECT_EQ(defaultQuickIcon("food", "Чай зелёный"), "☕");
  // With no item name and no icon of its own, a type falls back to the bullet.
  EXPECT_EQ(defaultQuickIcon("walk", ""), "•");
}

// A button and a record hold the same values in different shapes: stored records keep what the core
// computed (24.0), a button comes back through the page, whose JSON writes the same number as 24.
TEST(QuickButtons, AButtonMatchesARecordByValueNotBySpelling) {
  const Json record = {{"type_code", "food"}, {"item_name", "Гречка"}, {"amount", 150.0}, {"data", {{"carbs", 24.0}}}};
  // A row differs from the record in one respect, and "what" names that respect when the check
  // fails.
  struct Case {
    const char* what;
    Json item;
    Json amount;
    Json data;
    bool same;
  } cases[] = {
      {"the same number written without a fraction", "Гречка", 150, {{"carbs", 24}}, true},
      {"the item named as the dictionary finds it: case and spaces", " гречка ", 150, {{"carbs", 24}}, true},
      {"another number", "Гречка", 150, {{"carbs", 24.5}}, false},
      {"another amount", "Гречка", 100, {{"carbs", 24}}, false},
      {"no amount against an amount", "Гречка", nullptr, {{"carbs", 24}}, false},
      // Number fields are always stored as numbers, so a text "24" is a text field's value: another record.
      {"a text that reads as the number", "Гречка", 150, {{"carbs", "24"}}, false},
      {"a yes against a one", "Гречка", 150, {{"carbs", true}}, false},
      {"a field more", "Гречка", 150, {{"carbs", 24}, {"fat", 3}}, false},
      {"another item", "Овсянка", 150, {{"carbs", 24}}, false},
  };
  for (const Case& c : cases) {
    // The template says "type" and "item" where the record says "type_code" and "item_name"; the
    // comparison has to bridge the two sets of names.
    const Json buttons = Json::array({{{"events", {{{"type", "food"}, {"item", c.item}, {"amount", c.amount}, {"data", c.data}}}}}});
    EXPECT_EQ(hasQuickButtonFor(buttons, record), c.same) << c.what;
  }
  const Json tea = {{"type_code", "food"}, {"item_name", "Чай зелёный"}, {"amount", nullptr}, {"data", Json::object()}};
  // The template has neither "amount" nor "data", while the record holds null and an empty object:
  // absent and empty count as equal. The doubled space between the words is ignored too.
  EXPECT_TRUE(hasQuickButtonFor(Json::array({{{"events", {{{"type", "food"}, {"item", "чай  зеленый"}}}}}}), tea)) << "«ё» as «е»";
}

TEST(QuickButtons, ASuggestionTakenThroughThePageIsGoneAndItsRecordOffersNoSecondButton) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string food = repo.db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = 'food'", {repo.profileId()});
  std::string record;
  for (int day = 2; day <= 4; ++day) {
    // Three equal records are enough for a suggestion. The variable keeps the id of the last one,
    // of 4 March, for the offer checked at the end.
    record = insertEvent(repo, {{"type_id", food}, {"at", "2025-03-0" + std::to_string(day) + "T13:00:00+03:00"},
                                {"data", {{"carbs", 24.0}}}});
  }
  const Json suggestions = quickSettings(repo, f.clock.now())["suggestions"];
  ASSERT_EQ(suggestions.size(), 1u);
  // The text is compared because Json equality treats 24.0 and 24 as the same number and could not
  // show which form is held.
  ASSERT_EQ(suggestions[0]["events"][0]["data"].dump(), R"({"carbs":24.0})");

  // What the editor sends back for «+ кнопка»: the page's JSON has no 24.0, only 24.
  Json taken = suggestions[0];
  taken["events"][0]["data"]["carbs"] = 24;
  (void)addQuickButton(repo, taken);

  EXPECT_TRUE(quickSettings(repo, f.clock.now())["suggestions"].empty());
  EXPECT_EQ(quickButtonOffer(repo, record), Json({{"exists", true}, {"text", "Такая кнопка уже есть — Профиль → Быстрые кнопки."}}));
}

}  // namespace
}  // namespace velun
