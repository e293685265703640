/*
 * Checks the permissions openStore leaves on the data folder and on the database file. An existing
 * private folder is narrowed to its owner, a shared sticky one is left alone, and a missing one is
 * created narrow.
 */
#include "core/storage/store.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velun {
namespace {

namespace fs = std::filesystem;

TEST(Store, TightensTheDataFolderTheUserMadeButNotASharedOne) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    fs::perms before;
    fs::perms after;
  };
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  const fs::perms shared = fs::perms::all | fs::perms::sticky_bit;
  const Case cases[] = {
      {"made-by-hand", open, fs::perms::owner_all},  // mkdir with the usual umask
      {"like-tmp", shared, shared},                  // a shared folder stays as it is
  };
  for (const auto& c : cases) {
    const fs::path folder = dir.path() / c.name;
    fs::create_directory(folder);
    // Set explicitly, because the mode create_directory gives depends on the umask of the test
    // run.
    fs::permissions(folder, c.before);
    (void)openStore(folder);
    // The mask includes the sticky bit, so a shared folder that lost it would fail here.
    EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::mask), c.after) << c.name;
  }
  // Neither level exists yet, so openStore has to create the parent as well.
  const fs::path fresh = dir.path() / "new" / "velunor";
  (void)openStore(fresh);
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::mask, fs::perms::owner_all);
  EXPECT_EQ(fs::status(fresh / "velun.db").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace velun
