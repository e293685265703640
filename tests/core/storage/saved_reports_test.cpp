/*
 * Saves two report pages and reads them back, first as a list and then one by one. The list is
 * newest first, can be cut to a number of rows and gives each page's size instead of its text; the
 * page and the data it was built on come from getSavedReport.
 */
#include "core/storage/saved_reports.hpp"

#include <gtest/gtest.h>

#include "support/repo_fixture.hpp"

namespace velun {
namespace {

TEST(SavedReports, SnapshotsKeepThePageAndWhatItWasBuiltOnNewestFirst) {
  testing::RepoFixture f;
  Repository& repo = *f.repo;
  const std::string first = saveReport(repo, {.kind = "report:day",
                                              .periodFrom = "2025-03-05T00:00:00.000+03:00",
                                              .periodTo = "2025-03-06T00:00:00.000+03:00",
                                              .html = "<!doctype html><p>день</p>",
                                              .basedOn = {{"params", {{"date", "ср, 5 марта"}}}, {"comment", nullptr}}});
  // Sets the saving times apart, so the order of the list is certain.
  f.clock.advance(std::chrono::minutes(1));
  const std::string second = saveReport(repo, {.kind = "report:product", .html = "<p>x</p>",
                                               .basedOn = {{"params", Json::object()}, {"via", "api"}}});
  const Rows list = listSavedReports(repo);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], second);
  EXPECT_EQ(list[1]["kind"], "report:day");
  // Counts 15 for the doctype, 3 and 4 for the tags and 4 for the Cyrillic word. In UTF-8 bytes it
  // would be 30.
  EXPECT_EQ(list[1]["size"], 26) << "the page's length in characters";
  EXPECT_FALSE(list[0].contains("html")) << "the list carries no pages";
  EXPECT_EQ(listSavedReports(repo, 1).size(), 1u);

  const auto kept = getSavedReport(repo, first);
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["html"], "<!doctype html><p>день</p>");
  EXPECT_EQ((*kept)["based_on"]["params"]["date"], "ср, 5 марта");
  EXPECT_TRUE((*kept)["period_to"].is_string());
  EXPECT_FALSE(getSavedReport(repo, "nope"));
}

}  // namespace
}  // namespace velun
