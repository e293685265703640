/*
 * Opens a new database file, ties it to a pinned clock and a keeper of one key in a shared block,
 * then builds the repository on that block and calls openDiary on it.
 */
#pragma once

#include <memory>

#include "core/common/clock.hpp"
#include "core/common/time.hpp"
#include "core/journal/program_setup.hpp"
#include "core/storage/database.hpp"
#include "core/storage/repository.hpp"
#include "core/storage/secret_keeper.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"

namespace velun::testing {

// A repository on a real database file in a temporary folder, with a pinned clock and zone.
class RepoFixture {
 public:
  RepoFixture() : RepoFixture(Key32::random()) {}
  explicit RepoFixture(const Key32& key) : zone_(kMoscow), clock(*parseIsoTime("2025-03-05T09:00:00+03:00")) {
    shared = std::make_shared<RepoShared>();
    shared->db = Database::open(dir.file("velun.db"));
    shared->clock = &clock;
    shared->secrets = std::make_shared<KeySecretKeeper>(key);
    repo = std::make_unique<Repository>(shared, RepoContext{});
    openDiary(*repo);
  }

  Database& db() { return *shared->db; }

  // Declared first, so the folder exists before the database opens in it and is removed after
  // repo, shared and clock are gone.
  TempDir dir;

 private:
  ScopedTimeZone zone_;

 public:
  FixedClock clock;
  std::shared_ptr<RepoShared> shared;
  std::unique_ptr<Repository> repo;
};

}  // namespace velun::testing
