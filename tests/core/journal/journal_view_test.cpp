/*
 * Checks the Json that journalView builds for the journal screen from stored records. Records are
 * inserted with explicit times, then a JournalQuery chooses period, anchor, group, order and test
 * visibility, and the tests read rows, badges, totals, chips and day summaries from the result.
 * The last test reads a long period in pages and compares them with the unpaged answer. The
 * expected texts depend on the fixture's clock, which also supplies the default anchor.
 */
#include "core/journal/journal_view.hpp"

#include <gtest/gtest.h>

#include "core/journal/events_write.hpp"
#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

TimePoint at(const char* iso) { return *parseIsoTime(iso); }

class JournalViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& repo = *f.repo;
    // Expense is the type with a currency unit and a category, which the total by category needs;
    // glucose and stool already exist in the fixture's profile.
    const Json expense = Json::parse(R"([{"code": "expense", "name": "Расход", "main_field": "value", "grp": "Деньги",
      "fields": [{"code": "value", "name": "Сумма", "kind": "number", "unit": "₽"},
                 {"code": "category", "name": "Категория", "kind": "enum", "options": ["еда", "аптека"]}]}])");
    ids = seedTypes(repo, repo.profileId(), expense);
    // seedTypes returned the ids of the types it was given, so those of the existing types are
    // looked up and added to the same map.
    for (const char* code : {"glucose", "stool"}) {
      ids[code] = repo.db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = ?", {repo.profileId(), code});
    }
  }

  void record(const char* code, const char* time, const Json& data, const Json& extra = Json::object()) {
    Json event = {{"type_id", ids[code]}, {"at", time}, {"data", data}};
    // Keys in extra are merged last and would replace the basic ones, so a test can add marks such
    // as is_test or override the time.
    event.update(extra);
    insertEvent(*f.repo, event);
  }

  // The defaults match a plain view: all groups, newest first, test records hidden, and the period
  // ending on the clock's current day.
  Json view(const char* period, std::string group = "", bool newest_first = true, bool show_test = false,
            std::optional<TimePoint> anchor = std::nullopt) {
    JournalQuery query;
    query.period = period;
    query.anchor = anchor.value_or(f.clock.now());
    query.group = std::move(group);
    query.newestFirst = newest_first;
    query.showTest = show_test;
    return journalView(*f.repo, query, f.clock.now());
  }

  RepoFixture f;  // 2025-03-05 09:00 MSK
  std::map<std::string, std::string> ids;
};

TEST_F(JournalViewTest, AMoneyGroupShowsItsTotalByCategory) {
  record("expense", "2025-03-05T08:00:00+03:00", {{"value", 100.5}, {"category", "еда"}});
  record("expense", "2025-03-05T08:30:00+03:00", {{"value", 50}});
  record("glucose", "2025-03-05T08:40:00+03:00", {{"value", 6}});
  const Json money = view("day", "Деньги");
  // The record without a category is still counted, under its own heading, so the parts 100.5 and
  // 50 add up to the total. The glucose record belongs to another group and does not enter.
  EXPECT_EQ(money["total"], "Итого: 150,5 ₽ · еда 100,5 ₽ · без категории 50 ₽");
  EXPECT_EQ(money["rows"].size(), 2u);
  EXPECT_TRUE(view("day")["total"].is_null()) << "no total under «Всё»";
  EXPECT_TRUE(view("day", "Сахар")["total"].is_null());
}

TEST_F(JournalViewTest, RowsCarryLinesMarksAndSignificance) {
  record("glucose", "2025-03-05T07:00:00+03:00", {{"value", 6.0}});
  record("glucose", "2025-03-05T08:00:00+03:00", {{"value", 6.5}}, {{"assumed", {"at"}}, {"quote", "сахар 6,5"}});
  record("glucose", "2025-03-05T08:30:00+03:00", {{"value", 8.0}}, {{"origin", "import"}});
  // Oldest first, so that the row indexes below follow the order of insertion.
  const Json day = view("day", "", false);
  ASSERT_EQ(day["rows"].size(), 3u);
  const Json& second = day["rows"][1];
  EXPECT_EQ(second["time"], "08:00");
  EXPECT_EQ(second["line"], "сахар 6,5");
  EXPECT_EQ(second["assumedTip"], "Допущено, не измерено: время");
  EXPECT_EQ(second["quote"], "«сахар 6,5»");
  // The change is measured against the mean of the two readings: 6 and 6.5 average 6.25, a fifth
  // of that is 1.25, and 0.5 is less.
  EXPECT_EQ(second["badge"]["text"], "+0,5 шум") << "0,5 is below 20% of 6,25";
  // From 6.5 to 8 the mean is 7.25 and a fifth of it 1.45, so a rise of 1.5 just counts as
  // significant.
  EXPECT_EQ(day["rows"][2]["badge"]["text"], "+1,5 значимо");
  EXPECT_EQ(day["rows"][2]["imported"], true);
  // The first reading has no earlier one to be compared with.
  EXPECT_TRUE(day["rows"][0]["badge"].is_null());
  EXPECT_EQ(view("day")["rows"][0]["time"], "08:30") << "newest first";
}

TEST_F(JournalViewTest, ChipsSummariesAndTheHiddenTestNote) {
  record("glucose", "2025-03-04T07:00:00+03:00", {{"value", 6.0}});
  record("glucose", "2025-03-04T20:00:00+03:00", {{"value", 7.0}});
  record("glucose", "2025-03-05T07:00:00+03:00", {{"value", 5.5}});
  record("stool", "2025-03-05T07:10:00+03:00", {{"was", true}});
  record("glucose", "2025-03-05T08:00:00+03:00", {{"value", 9}}, {{"is_test", true}});
  const Json week = view("week");
  std::vector<std::string> chips;
  for (const Json& chip : week["chips"]) chips.push_back(chip["label"]);
  EXPECT_EQ(chips.front(), "Всё");
  // No expense was recorded in this test, so the chips follow the profile's types and not the
  // records of the period.
  EXPECT_NE(std::find(chips.begin(), chips.end(), "Деньги"), chips.end());
  EXPECT_EQ(std::count(chips.begin(), chips.end(), "Самочувствие"), 1) << "one chip per group";
  // Summaries exist for days with records, not for all seven days, and the newest day comes first.
  ASSERT_EQ(week["summaries"].size(), 2u);
  EXPECT_EQ(week["summaries"][0]["label"], "ср, 05.03");
  // The mean of 6 and 7 is 6.5. The extra parentheses keep the preprocessor from splitting the
  // braced value at its commas.
  EXPECT_EQ(week["summaries"][1]["parts"][0], (Json{{"type", "сахар"}, {"text", "2 зам. · ср 6,5 (6–7) ммоль/л"}}));
  // The hidden test reading of 9 stays out of the summary; with one measurement left, the value is
  // shown without a count or mean.
  EXPECT_EQ(week["summaries"][0]["parts"][0]["text"], "5,5 ммоль/л");
  EXPECT_EQ(week["test"]["text"], "Скрыто тестовых: 1 · ");
  EXPECT_EQ(view("week", "", true, true)["rows"].size(), 5u);
  EXPECT_EQ(view("week", "", true, false, at("2025-02-01T12:00:00+03:00"))["empty"], "За этот период записей нет.");
}

}  // namespace
}  // namespace velun

namespace velun {
namespace {

// A long period is read page by page: the pages, joined, are exactly the whole list in the order shown,
// whichever way it is sorted, and the summaries and counts come whole with every page.
TEST_F(JournalViewTest, PagesOfALongPeriodJoinToTheWholeListInEitherOrder) {
  // Twenty days from 14 February to 5 March with five records each give 100 rows, all within the
  // month that ends on the fixture's day.
  for (int day = 0; day < 20; ++day) {
    for (int hour = 8; hour < 13; ++hour) {
      const std::string time = localIsoTime(at("2025-02-14T00:00:00+03:00") + std::chrono::hours(24 * day + hour));
      record("glucose", time.c_str(), {{"value", 5 + hour % 3}});
    }
  }
  for (bool newest_first : {true, false}) {
    JournalQuery query;
    query.period = "month";
    query.anchor = f.clock.now();
    query.newestFirst = newest_first;
    const Json whole = journalView(*f.repo, query, f.clock.now());
    ASSERT_EQ(whole["rowCount"], 100);
    EXPECT_FALSE(whole["more"].get<bool>());
    Json joined = Json::array();
    // The limit is set after the whole list was read, since without it the view returns all rows
    // at once.
    query.rowsLimit = 30;
    for (size_t page = 0;; ++page) {
      // The next page starts after the rows collected so far: offsets 0, 30, 60 and 90, the last
      // page holding ten rows.
      query.rowsOffset = joined.size();
      const Json part = journalView(*f.repo, query, f.clock.now());
      EXPECT_EQ(part["summaries"], whole["summaries"]);
      EXPECT_EQ(part["rowCount"], 100);
      EXPECT_EQ(part["offset"], page * 30);
      for (const Json& row : part["rows"]) joined.push_back(row);
      if (!part["more"].get<bool>()) break;
      // Stops the loop if the view kept reporting more rows without end; four pages are expected.
      ASSERT_LT(page, 10u);
    }
    EXPECT_EQ(joined, whole["rows"]) << (newest_first ? "newest first" : "oldest first");
    query.rowsOffset = 500;
    EXPECT_TRUE(journalView(*f.repo, query, f.clock.now())["rows"].empty()) << "past the end: nothing, no error";
  }
}

}  // namespace
}  // namespace velun
