/*
 * Checks that the types handed out by sharedTypes follow the committed tables. One test goes
 * through writes from a second connection, a rolled back write on the repository's own connection,
 * and a deletion in the field table. Both helpers ask sharedTypes again on each call, so they see
 * what is kept at that moment. The steps lean on each other: names written early on are expected
 * or deleted later.
 */
#include "core/storage/read_cache.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

std::string glucoseName(const Repository& repo) {
  const auto types = sharedTypes(repo);
  for (const Row& type : *types) {
    if (type["code"] == "glucose") return type["name"];
  }
  return "";
}

// Takes the first field in list order, which the test pairs with the row of lowest sort; no
// matching type gives an empty string.
std::string firstGlucoseField(const Repository& repo) {
  const auto types = sharedTypes(repo);
  for (const Row& type : *types) {
    if (type["code"] == "glucose") return type["fields"].at(0)["name"];
  }
  return "";
}

TEST(ReadCache, KeptTypesFollowEveryCommittedChangeWhoeverMakesItAndNoRolledBackOne) {
  RepoFixture f;
  Repository& repo = *f.repo;
  EXPECT_EQ(sharedTypes(repo), sharedTypes(repo)) << "read once, then kept";

  // Another connection to the file (a sync, another process) changes a type, then a field.
  auto other = Database::open(f.dir.file("velun.db"));
  other->execute("UPDATE types SET name = 'Глюкоза' WHERE code = 'glucose' AND profile_id = ?", {repo.profileId()});
  EXPECT_EQ(glucoseName(repo), "Глюкоза");
  other->execute("UPDATE type_fields SET name = 'Уровень' WHERE type_id = (SELECT id FROM types WHERE code = "
                 "'glucose' AND profile_id = ?) AND sort = (SELECT min(sort) FROM type_fields WHERE type_id = "
                 "(SELECT id FROM types WHERE code = 'glucose' AND profile_id = ?))",
                 {repo.profileId(), repo.profileId()});
  EXPECT_EQ(firstGlucoseField(repo), "Уровень");

  // Inside a transaction its own change is seen; once rolled back, the committed state again.
  EXPECT_THROW(repo.db().transaction([&] {
    repo.db().execute("UPDATE types SET name = 'Черновик' WHERE code = 'glucose'");
    EXPECT_EQ(glucoseName(repo), "Черновик");
    throw std::runtime_error("отмена");
  }),
               std::runtime_error);
  EXPECT_EQ(glucoseName(repo), "Глюкоза");

  // The revision is asked for types while the deletion touches type_fields, so a change in the
  // child table has to raise it as well.
  const int64_t before = tableRevision(repo.db(), "types");
  other->execute("DELETE FROM type_fields WHERE name = 'Уровень'");
  EXPECT_GT(tableRevision(repo.db(), "types"), before);
  EXPECT_NE(firstGlucoseField(repo), "Уровень");
}

}  // namespace
}  // namespace velun
