/*
 * Follows a record entered by hand from form to journal and back: the form is saved as an event,
 * read again as form values, changed and saved as a correction. A correction adds a new version
 * that supersedes the old one, so the tests expect a single current record for the day after each
 * save. Numbers typed as text, amounts counted from the dictionary and the test flag all have to
 * survive that round trip.
 */
#include "core/journal/event_input.hpp"

#include <gtest/gtest.h>

#include "core/journal/events_read.hpp"
#include "core/journal/items.hpp"
#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// These bounds cover the day on which the fixture's clock stands; times typed without a date, such
// as "8:00", must fall inside it.
const char* kFrom = "2025-03-05T00:00:00+03:00";
const char* kTo = "2025-03-06T00:00:00+03:00";

std::string typeId(Repository& repo, const char* code) {
  return repo.db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = ?", {repo.profileId(), code});
}

// Returns the day's one visible record. EXPECT is used because ASSERT cannot return from a
// function with a result, hence the explicit empty row when nothing was found.
Row only(Repository& repo, bool with_test = false) {
  Rows rows = listEvents(repo, kFrom, kTo, with_test);
  EXPECT_EQ(rows.size(), 1u);
  return rows.empty() ? Row() : rows.front();
}

TEST(EventInput, ANewAmountCountsTheDictionaryAgainButATypedValueWins) {
  RepoFixture f;
  auto& repo = *f.repo;
  ItemOptions oats;
  // The figures are per 100 g, so 250 g gives 60 × 2.5 = 150 carbs and 350 × 2.5 = 875 kcal.
  oats.data = {{"carbs", 60}, {"kcal", 350}};
  oats.basis_amount = 100;
  oats.basis_unit = "г";
  (void)createItem(repo, typeId(repo, "food"), "Овсянка", oats);
  const std::string id =
      addRecordByHand(repo, {{"type", "food"}, {"at", "8:00"}, {"item", "овсянка"}, {"amount", "100"}, {"amount_unit", "г"}});
  Row record = only(repo);
  EXPECT_EQ(record["data"]["carbs"], 60);
  // Marks the amount and the time as guesses, so the correction can show that only the changed one
  // loses its mark.
  repo.db().execute("UPDATE events SET assumed = '[\"amount\",\"at\"]' WHERE id = ?", {id});

  // The form comes filled with the stored values, carbs 60 included. A field left as it was is
  // counted again for the new amount, while a changed one is taken as typed.
  Json form = recordEntryValues(only(repo), *loadType(repo, typeId(repo, "food")));
  form["amount"] = "250";
  form["fields"]["kcal"] = "800";
  (void)correctRecordByHand(repo, id, form);
  record = only(repo);
  EXPECT_EQ(record["data"]["carbs"], 150) << "counted for the new amount";
  EXPECT_EQ(record["data"]["kcal"], 800) << "the typed value, not the counted 875";
  EXPECT_EQ(record["assumed"], Json::array({"at"})) << "the amount is now said";
  EXPECT_EQ(record["created_by"], "user");
  EXPECT_EQ(record["supersedes"], id);
}

TEST(EventInput, ACorrectionInTestModeKeepsARealRecordReal) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string id = addRecordByHand(repo, {{"type", "glucose"}, {"at", "7:00"}, {"fields", {{"value", "5,5"}}}});
  // The mode is on only for the correction. The new version must take its flag from the record it
  // replaces, or a real reading would vanish from the journal.
  repo.setTestMode(true);
  Json form = recordEntryValues(only(repo), *loadType(repo, typeId(repo, "glucose")));
  form["at"] = "7:15";
  (void)correctRecordByHand(repo, id, form);
  repo.setTestMode(false);
  const Row record = only(repo);
  EXPECT_EQ(record["is_test"], 0);
  EXPECT_EQ(record["at"], "2025-03-05T07:15:00.000+03:00");
  // The value typed as "5,5" with a decimal comma is stored as the number 5.5 and passes through
  // the form unchanged.
  EXPECT_EQ(record["value"], 5.5);
}

TEST(EventInput, TheFormOffersWhatAPersonFillsAndShowsValuesAsText) {
  RepoFixture f;
  auto& repo = *f.repo;
  const Json types = recordEntryTypes(repo);
  Json strength;
  for (const Json& type : types) {
    if (type["code"] == "strength") strength = type;
  }
  std::vector<std::string> codes;
  for (const Json& field : strength["fields"]) codes.push_back(field["code"]);
  EXPECT_EQ(codes, (std::vector<std::string>{"reps", "sets", "weight", "minutes", "intensity"})) << "points are computed";
  EXPECT_EQ(strength["fields"][3]["label"], "Минуты, мин");
  EXPECT_EQ(strength["fields"][4]["choices"], Json::array({"лёгкая", "умеренная", "высокая"}));

  (void)addRecordByHand(repo, {{"type", "med"}, {"at", "8:00"}, {"item", "Метформин"}, {"fields", {{"taken", "нет"}}}});
  const Json shown = recordEntryValues(only(repo), *loadType(repo, typeId(repo, "med")));
  // A yes/no field is typed and shown as a word, so the form value can be submitted again as it
  // stands.
  EXPECT_EQ(shown["fields"]["taken"], "нет");
  EXPECT_EQ(shown["item"], "Метформин");
  EXPECT_EQ(shown["at"], "2025-03-05 08:00");
}

}  // namespace
}  // namespace velun
