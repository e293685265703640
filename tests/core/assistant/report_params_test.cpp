/*
 * Resolves report parameters, given as loose JSON, into typed values, display labels and a from/to
 * period, then separately finds numbers in a comment that a payload does not back. In the first
 * test the resolve lambda passes one fixed moment with each call, so the expected dates can be
 * worked out by hand. kDefinition serves both the successful and the failing lookups, while the
 * date definitions are parsed next to their checks.
 */
#include "core/assistant/report_params.hpp"

#include <gtest/gtest.h>

#include "core/assistant/report_numbers.hpp"
#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/time.hpp"
#include "core/journal/items.hpp"
#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

const Json kDefinition = parseJson(R"({"title": "t", "blocks": [{"kind": "meals"}], "params": [
    {"name": "item", "kind": "item", "type": "food", "label": "Продукт"},
    {"name": "days", "kind": "number", "label": "За дней", "default": 0},
    {"name": "note", "kind": "text"}]})");

TEST(ReportParams, ValuesLabelsAndPeriods) {
  RepoFixture f;  // 2025-03-05 09:00 MSK, a Wednesday
  std::string food;
  for (const Json& type : loadTypes(*f.repo)) {
    if (type["code"] == "food") food = type["id"];
  }
  ItemOptions options;
  options.aliases = Json::array({"греча"});
  const std::string buckwheat = createItem(*f.repo, food, "Гречка", options)["id"];
  const TimePoint now = f.clock.now();
  auto resolve = [&](const Json& definition, const Json& given) {
    return resolveReportParams(*f.repo, definition, given, now);
  };

  // The alias was stored in lower case and is asked for in upper case, so matching has to ignore
  // the case of Cyrillic letters. The label still shows the item's name, not the alias.
  const ReportParams by_alias = resolve(kDefinition, {{"item", "ГРЕЧА"}, {"days", "7"}});
  EXPECT_EQ(by_alias.values["item"], buckwheat);
  EXPECT_EQ(by_alias.labels["item"], "Гречка");
  EXPECT_EQ(by_alias.values["days"], 7);
  EXPECT_EQ(localIsoTime(*by_alias.to), "2025-03-06T00:00:00.000+03:00") << "up to tomorrow's start";
  // The seven days include today: 6 March 00:00 minus 7 days is 27 February 00:00.
  EXPECT_EQ(localIsoTime(*by_alias.from), "2025-02-27T00:00:00.000+03:00");
  EXPECT_EQ(by_alias.labels["note"], "");

  const ReportParams whole = resolve(kDefinition, {{"item", buckwheat}});
  EXPECT_EQ(whole.labels["item"], "Гречка") << "by id";
  EXPECT_FALSE(whole.from) << "days 0: the whole history";
  EXPECT_FALSE(whole.to);
  // A decimal comma is accepted in text, and a fraction of a day survives: "2,5" becomes 2.5.
  EXPECT_EQ(resolve(kDefinition, {{"item", "Гречка"}, {"days", "2,5"}}).values["days"], 2.5);

  const Json dated = parseJson(R"({"params": [{"name": "date", "kind": "date", "label": "День"}]})");
  const ReportParams today = resolve(dated, Json::object());
  // A date that is not given falls back to the current local day.
  EXPECT_EQ(today.values["date"], "2025-03-05");
  EXPECT_EQ(today.labels["date"], "ср, 5 марта");
  // The time of day is dropped: noon on 1 March selects the span from that midnight to the next
  // one.
  const ReportParams day = resolve(dated, {{"date", "2025-03-01T12:00:00+03:00"}});
  EXPECT_EQ(localIsoTime(*day.from), "2025-03-01T00:00:00.000+03:00");
  EXPECT_EQ(localIsoTime(*day.to), "2025-03-02T00:00:00.000+03:00");

  const Json range = parseJson(R"({"params": [{"name": "from", "kind": "date"}, {"name": "to", "kind": "date"}]})");
  const ReportParams span = resolve(range, {{"from", "2025-03-01"}, {"to", "2025-03-03"}});
  EXPECT_EQ(localIsoTime(*span.to), "2025-03-04T00:00:00.000+03:00") << "the day after `to`";

  // The first row leaves out the item, which has no default, and the third fails on days after its
  // item was found. Both messages name the parameter by its label.
  const std::pair<Json, const char*> failures[] = {
      {Json::object(), "Выбери: Продукт"},
      {{{"item", "хлеб"}}, "«хлеб» в справочнике нет"},
      {{{"item", "Гречка"}, {"days", "неделя"}}, "За дней: число"},
  };
  for (const auto& [given, message] : failures) {
    try {
      (void)resolve(kDefinition, given);
      ADD_FAILURE() << "no error for " << given.dump();
    } catch (const UserError& error) {
      EXPECT_STREQ(error.what(), message);
    }
  }
  EXPECT_THROW((void)resolve(dated, {{"date", "вчера"}}), UserError);
}

TEST(UnknownNumbers, OnlyNumbersTheDataDoesNotHold) {
  const Json payload = parseJson(R"({"meals": [{"delta": 2.4, "start": 5.63, "min": 58}], "note": "n=7 за 3,5 дня"})");
  // In the first row 2,4 matches delta and 5,6 matches 5.63 rounded to one decimal, so only +60 is
  // left. Clock times and dates are skipped, and numbers inside the note string count as known.
  // Signs are ignored when matching, as −2,4 passes against 2.4, and a repeated −9 is returned
  // once, spelled as in the comment.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"Подъём +2,4 к +60 после старта 5,6.", {"+60"}},
      {"В 10:30 сахар был 7,1, 05.03 и 05.03.2025 — даты.", {"7,1"}},
      {"Старт ≈ 6 (округлено), n=7, за 3,5 дня; 58′ — минута замера.", {}},
      {"Минус −2,4 и −9 и −9 ещё раз; 1, 2, 3 и 10 — счёт.", {"−9"}},
  };
  for (const auto& [comment, expected] : cases) EXPECT_EQ(unknownNumbers(comment, payload), expected) << comment;
}

}  // namespace
}  // namespace velun
