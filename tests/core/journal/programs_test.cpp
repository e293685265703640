/*
 * Follows programs through export, import, renaming, switching and deletion in a real repository.
 * The round trip fills a program with sample data, exports it, imports the text and compares a
 * second export with the first. The refusal tests record the number of programs beforehand and
 * check that it is unchanged afterwards. Much of this rests on the current program: creating,
 * importing, switching and deleting all move it, and exports and updates act on it.
 */
#include <gtest/gtest.h>

#include "core/common/errors.hpp"
#include "core/journal/documents.hpp"
#include "core/journal/items.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/program_create.hpp"
#include "core/journal/program_export.hpp"
#include "core/journal/rules.hpp"
#include "core/journal/types.hpp"
#include "core/storage/person.hpp"
#include "core/storage/profiles.hpp"
#include "core/storage/prompts.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// A small program with one of everything an export carries.
void fillSample(Repository& repo) {
  // The two types cover different shapes: glucose has a band, a relative threshold and an enum,
  // while food has items, a field filled from the item and a formula whose by and k are null. The
  // nulls have to survive the round trip too.
  const Json types = Json::parse(R"([
    {"code": "glucose", "name": "Сахар", "main_field": "value", "grp": "Сахар", "threshold_rel": 0.2,
     "band_low": 3, "band_high": 8.5,
     "fields": [{"code": "value", "name": "Глюкоза", "kind": "number", "unit": "ммоль/л", "required": 1},
                {"code": "context", "name": "Когда", "kind": "enum", "options": ["натощак", "после еды"]}]},
    {"code": "food", "name": "Еда", "has_items": 1, "main_field": "carbs", "aggregate": "day",
     "fields": [{"code": "carbs", "name": "Углеводы", "kind": "number", "unit": "г", "from_item": 1,
                 "short": "У", "in_journal": 1},
                {"code": "points", "name": "Баллы", "kind": "number",
                 "formula": {"mul": "carbs", "by": null, "k": null}}]}
  ])");
  // The result maps type codes to ids, which is how the item below is attached to food.
  auto ids = seedTypes(repo, repo.profileId(), types);
  ItemOptions item;
  item.data = {{"carbs", 20}};
  item.basis_amount = 100;
  item.basis_unit = "г";
  item.aliases = {"гречка", "греча"};
  item.source = "этикетка";
  item.portion_name = "тарелка";
  item.portion_amount = 250;
  createItem(repo, ids["food"], "Гречка отварная", item);
  setPrompt(repo, "chat", "Промпт программы.");
  setPrompt(repo, "preset_short", "Коротко.");
  addRule(repo, "Сахар после еды — через 2 часа.", "program");
  // Added so that the export has something to leave out: the round trip test expects the program
  // rule alone in the rules list.
  addRule(repo, "Личное правило.", "personal");
  saveMeasure(repo, {{"name", "Кружка"}, {"amount", 300}, {"unit", "мл"}, {"verified", true}});
  createDocument(repo, "main", "Анамнез", "# Анамнез\n\nЗаготовка.");
}

TEST(Programs, ExportThenImportRoundTripsTheProgram) {
  RepoFixture f;
  auto& repo = *f.repo;
  // The empty template brings just the symptom type, so the glucose and food codes added by
  // fillSample are still free in this program.
  createProfile(repo, ProfileSource::fromTemplate("empty"));
  fillSample(repo);
  // Neither the template nor the sample defines a sleep type, so the second button has to be
  // dropped and one remains.
  savePerson(repo, Json{{"quick", Json::array({Json{{"id", "q1"}, {"label", "Сахар"}, {"type", "glucose"}},
                                               Json{{"id", "q2"}, {"label", "Сон"}, {"type", "sleep"}}})}});
  const OrderedJson exported = exportProfile(repo, {.goals = false, .quick = true});
  EXPECT_EQ(exported["format"], "velunor-profile");
  EXPECT_EQ(exported["rules"], OrderedJson::array({"Сахар после еды — через 2 часа."}));
  // Only buttons whose every record type is exported travel with the program.
  ASSERT_EQ(exported["quick_templates"].size(), 1u);
  EXPECT_EQ(exported["quick_templates"][0]["label"], "Сахар");

  const std::string original = repo.profileId();
  const std::string imported = importProfile(repo, exported.dump());
  EXPECT_NE(imported, original);
  EXPECT_EQ(repo.profileId(), imported);
  // The original still holds the plain name, so the copy is given the suffix (2).
  EXPECT_EQ((*currentProfile(repo))["name"], "Свой профиль (2)");
  EXPECT_EQ((*currentProfile(repo))["template"], "import");

  // Reads the imported copy, which is now current. Its name differs from the original's, so the
  // profile section is not compared whole and the description is checked separately.
  OrderedJson again = exportProfile(repo, {.goals = false, .quick = true});
  for (const char* part : {"types", "items", "prompts", "rules", "measures", "documents", "quick_templates"}) {
    EXPECT_EQ(again[part], exported[part]) << part;
  }
  EXPECT_EQ(again["profile"]["description"], exported["profile"]["description"]);
}

TEST(Programs, ExportFileNamesAvoidCharactersFileSystemsRefuse) {
  // A refused character becomes one underscore and the rest is kept, including the space after the
  // colon.
  EXPECT_EQ(exportFileName("Диабет: мой"), "программа-Диабет_ мой.json");
  EXPECT_EQ(exportFileName(R"(a\b/c*d?e"f<g>h|i)"), "программа-a_b_c_d_e_f_g_h_i.json");
}

TEST(Programs, ImportRefusesWhatIsNotAProgramFile) {
  RepoFixture f;
  auto& repo = *f.repo;
  struct Case {
    const char* text;
    const char* error;
  };
  // The cases go from the outermost problem inwards: text that does not parse, JSON without the
  // right format mark, then types that are absent or not an array. The array [1] parses, so it
  // gets the format message and not the JSON one.
  const Case cases[] = {
      {"{не json", "это не JSON"},
      {"[1]", "это не файл профиля ИИ-велунора"},
      {R"({"format": "other", "types": []})", "это не файл профиля ИИ-велунора"},
      {R"({"format": "velunor-profile"})", "в файле нет типов"},
      {R"({"format": "velunor-profile", "types": {}})", "в файле нет типов"},
  };
  const auto before = listProfiles(repo).size();
  for (const auto& c : cases) {
    try {
      importProfile(repo, c.text);
      // Records the failure without leaving the loop, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const UserError& error) {
      EXPECT_STREQ(error.what(), c.error) << c.text;
    }
  }
  EXPECT_EQ(listProfiles(repo).size(), before);
}

TEST(Programs, AFailedImportLeavesNoHalfProgram) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string original = repo.profileId();
  const auto before = listProfiles(repo).size();
  // The fixture's diabetes program already has a weight type, so the check compares with this
  // earlier count and not with zero.
  const Json weight_types = repo.db().scalar("SELECT count(*) FROM types WHERE code = 'weight'");
  // The measure is refused half-way through creation.
  const char* text = R"({"format": "velunor-profile", "profile": {"name": "Битый"},
    "types": [{"code": "weight", "name": "Вес", "fields": []}],
    "measures": [{"name": "ложка", "amount": 0, "unit": "г"}]})";
  // The weight type in the text is acceptable and the zero amount is not, so the throw alone
  // proves little. The checks after it show that the new program and its type are gone and the
  // original is current again.
  EXPECT_THROW(importProfile(repo, text), UserError);
  EXPECT_EQ(repo.profileId(), original);
  EXPECT_EQ(listProfiles(repo).size(), before);
  EXPECT_EQ(repo.db().scalar("SELECT count(*) FROM types WHERE code = 'weight'"), weight_types);
}

TEST(Programs, NamesSwitchingAndDeletion) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string first = repo.profileId();
  // At this point it is the sole program, and deleting the last one is refused.
  EXPECT_THROW(deleteProfile(repo, first), UserError);

  const std::string second = createProfile(repo, ProfileSource::fromTemplate("diabetes"));
  const std::string third = createProfile(repo, ProfileSource::fromTemplate("diabetes"));
  // The fixture's program has the plain name and the second has the suffix (2), so the third gets
  // (3).
  EXPECT_EQ((*currentProfile(repo))["name"], "Диабет 2 типа (3)");
  EXPECT_EQ(uniqueProfileName(repo, "Новая"), "Новая");

  // Applies to the third program, which is current because it was created last. Spaces around the
  // name are trimmed, and an explicit null is stored as null.
  updateProfile(repo, Json{{"name", "  Моя программа "}, {"main_chart", nullptr}});
  EXPECT_EQ((*currentProfile(repo))["name"], "Моя программа");
  EXPECT_TRUE((*currentProfile(repo))["main_chart"].is_null());

  EXPECT_THROW(switchProfile(repo, "нет-такого"), UserError);
  switchProfile(repo, second);
  EXPECT_EQ(repo.getSetting("current_profile_id"), second);

  // Deleting the program in use moves to the first other one by name.
  deleteProfile(repo, second);
  // The programs left are "Диабет 2 типа" and "Моя программа"; the first sorts earlier, so it
  // becomes current and the renamed one is at index 1 of the list.
  EXPECT_EQ(repo.profileId(), first);
  EXPECT_EQ(listProfiles(repo).size(), 2u);
  EXPECT_EQ(listProfiles(repo)[1]["id"], third);
}

}  // namespace
}  // namespace velun
