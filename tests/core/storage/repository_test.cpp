/*
 * Exercises the storage layer end to end: settings, program selection, test marks, id lookup,
 * prompts, the shared connection and the person document. Each test that needs storage builds its
 * own RepoFixture, calls the public functions, then uses raw SQL on the same database to stage a
 * state or check a stored column. A restart is played by constructing another Repository over the
 * fixture's shared state and calling openDiary on it. Where one write must be later than another,
 * the test advances the fixture's clock instead of waiting.
 */
#include "core/storage/repository.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/common/errors.hpp"
#include "core/journal/program_create.hpp"
#include "core/journal/program_setup.hpp"
#include "core/storage/person.hpp"
#include "core/storage/profiles.hpp"
#include "core/storage/prompts.hpp"
#include "core/storage/shared_settings.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// Binary mode keeps the bytes untranslated, so a search sees what is on disk. A file that cannot
// be opened yields an empty string, not an error.
std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Repository, InitGivesDeviceIdentityAndTheFirstProgram) {
  RepoFixture f;
  auto& repo = *f.repo;
  EXPECT_EQ(repo.deviceId().size(), 36u);
  EXPECT_EQ(repo.getSetting("device_id"), repo.deviceId());
  auto profile = currentProfile(repo);
  ASSERT_TRUE(profile);
  EXPECT_EQ((*profile)["name"], "Диабет 2 типа");
  EXPECT_EQ(repo.getSetting("current_profile_id"), repo.profileId());

  // A second start keeps the identity and the program.
  Repository again(f.shared, RepoContext{});
  // The second object is built over the same f.shared, so it reads what the first start stored.
  openDiary(again);
  EXPECT_EQ(again.deviceId(), repo.deviceId());
  EXPECT_EQ(again.profileId(), repo.profileId());
}

TEST(Repository, InitSwitchesFromADeletedProgramAndClearsAStuckCaptureGuard) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string first = repo.profileId();
  const std::string second = createProfile(repo, ProfileSource::fromTemplate("empty"));
  // Raw SQL sets the flag directly, so no profile function runs to pick a replacement; that is
  // left to the next start.
  repo.db().execute("UPDATE profiles SET deleted = 1 WHERE id = ?", {second});
  // Stages a guard left raised by an earlier run; the next start has to bring it back to 0.
  repo.db().execute("UPDATE sync_flag SET applying = 1");
  Repository again(f.shared, RepoContext{});
  openDiary(again);
  EXPECT_EQ(again.profileId(), first);
  EXPECT_EQ(again.getSetting("current_profile_id"), first);
  EXPECT_EQ(repo.db().scalar("SELECT applying FROM sync_flag"), 0);
}

TEST(Repository, SettingsFallBackAndStoreEmptyForNull) {
  RepoFixture f;
  auto& repo = *f.repo;
  // The fallback is for a key that was never stored. A stored empty string wins over it, and
  // nullopt is stored as an empty string, so "nulled" also ignores its fallback.
  EXPECT_EQ(repo.getSetting("nothing", "запас"), "запас");
  repo.setSetting("empty", "");
  EXPECT_EQ(repo.getSetting("empty", "запас"), "");
  repo.setSetting("nulled", std::nullopt);
  EXPECT_EQ(repo.getSetting("nulled", "запас"), "");
  repo.setSetting("empty", "значение");
  EXPECT_EQ(repo.getSetting("empty"), "значение");
}

TEST(Repository, SecretsReadBackButNeverSitInTheFile) {
  const Key32 key = Key32::random();
  RepoFixture f(key);
  auto& repo = *f.repo;
  const std::string secret = "sk-very-secret-gateway-key-4242";
  // One value under four names lets a single search of the files cover them all.
  for (const char* name : {"ai_key", "stt_key", "sync_key", "api_token"}) repo.setSetting(name, secret);
  repo.setSetting("ai_base_url", "https://gateway.example");
  EXPECT_EQ(repo.getSetting("ai_key"), secret);
  EXPECT_EQ(repo.getSetting("api_token"), secret);
  EXPECT_EQ(repo.getSetting("ai_base_url"), "https://gateway.example");

  // The shared row carries the key too, sealed.
  repo.setSetting("ai_share", "1");
  publishSharedConnection(repo);
  // With a write-ahead log, recent commits may sit outside the main file. This checkpoint moves
  // them in and truncates the log; reading both files covers either place.
  repo.db().execute("PRAGMA wal_checkpoint(TRUNCATE)");
  std::string bytes = fileBytes(f.dir.file("velun.db")) + fileBytes(f.dir.file("velun.db-wal"));
  EXPECT_EQ(bytes.find(secret), std::string::npos);
  // The control for the check above: an address stored in plain form must be found, otherwise a
  // search of empty or wrong files would pass too.
  EXPECT_NE(bytes.find("https://gateway.example"), std::string::npos);

  // Another device key cannot open them: they read as unset, not as ciphertext.
  auto other = std::make_shared<RepoShared>();
  // Same database and clock, different key. The clock is borrowed by address, so the fixture must
  // outlive this object.
  other->db = f.shared->db;
  other->clock = &f.clock;
  other->secrets = std::make_shared<KeySecretKeeper>(Key32::random());
  Repository stranger(other, RepoContext{});
  EXPECT_EQ(stranger.getSetting("ai_key"), "");
}

TEST(Repository, TestMarksFollowModeOrExplicitFlag) {
  RepoFixture f;
  auto& repo = *f.repo;
  auto insertMessage = [&](const char* id) {
    repo.db().execute("INSERT INTO messages (id, role, text, at, updated_at) VALUES (?, 'user', 'т', ?, ?)",
                      {id, repo.nowIso(), repo.nowIso()});
  };
  for (const char* id : {"m1", "m2", "m3", "m4"}) insertMessage(id);
  // Without a flag the mark follows the current mode; a given flag overrides it in both
  // directions, as m3 (mode on, false) and m4 (mode off, true) show. The transaction is required
  // by markTest.
  const auto mark = [&](const char* id, std::optional<bool> flag = std::nullopt) {
    repo.db().transaction([&] { repo.markTest("messages", id, flag); });
  };
  mark("m1");  // mode off: nothing
  repo.setTestMode(true);
  EXPECT_EQ(repo.getSetting("test_mode"), "1");
  mark("m2");
  mark("m3", false);
  repo.setTestMode(false);
  mark("m4", true);
  EXPECT_THROW(repo.markTest("messages", "m4", true), std::logic_error) << "a mark outside the stamped write";
  auto marks = repo.db().scalar("SELECT group_concat(id || ':' || is_test, ',') FROM (SELECT * FROM messages ORDER BY id)");
  EXPECT_EQ(marks, "m1:0,m2:1,m3:0,m4:1");
  // This call is outside a transaction too, yet must report the table, so the table name is
  // checked first.
  EXPECT_THROW(repo.markTest("settings", "x", true), std::invalid_argument);
}

TEST(Repository, IdPrefixFindsExactlyOneLiveRowOfTheProgram) {
  RepoFixture f;
  auto& repo = *f.repo;
  auto add = [&](const char* id, const std::string& profile, int deleted) {
    repo.db().execute(
        "INSERT INTO hypotheses (id, title, updated_at, profile_id, deleted) VALUES (?, 'версия', ?, ?, ?)",
        {id, repo.nowIso(), profile, deleted});
  };
  add("abcd1111-0000-4000-8000-000000000000", repo.profileId(), 0);
  add("abcd2222-0000-4000-8000-000000000000", repo.profileId(), 0);
  // Both "ef01" rows are excluded for different reasons. If just one of the two filters were lost,
  // exactly one row would match and be returned.
  add("ef015555-0000-4000-8000-000000000000", repo.profileId(), 1);
  add("ef016666-0000-4000-8000-000000000000", "other", 0);
  // The sole row starting with 9, so "999" fails on length and not for want of a match, and
  // "9999%" would find it if the percent sign acted as an SQL wildcard.
  add("99990000-0000-4000-8000-000000000000", repo.profileId(), 0);
  struct Case {
    const char* prefix;
    const char* found;
  };
  // A null found means no row is expected. "ABCD2" shows that letter case is ignored.
  const Case cases[] = {
      {"abcd1", "abcd1111-0000-4000-8000-000000000000"},
      {"ABCD2", "abcd2222-0000-4000-8000-000000000000"},
      {"abcd", nullptr},   // two rows match
      {"999", nullptr},    // too short
      {"ef01", nullptr},   // deleted or another program
      {"9999%", nullptr},  // not a prefix at all
  };
  for (const auto& c : cases) {
    auto row = repo.findByPrefix("hypotheses", c.prefix);
    if (c.found) {
      ASSERT_TRUE(row) << c.prefix;
      EXPECT_EQ((*row)["id"], c.found);
    } else {
      EXPECT_FALSE(row) << c.prefix;
    }
  }
}

TEST(Prompts, KeepRevisionsAndFreeTheCodeOnDelete) {
  RepoFixture f;
  auto& repo = *f.repo;
  setPrompt(repo, "preset", "первый");
  // Gives the second revision a later time; the list is expected newest first.
  f.clock.advance(std::chrono::minutes(1));
  setPrompt(repo, "preset", "второй", "ai", std::string_view("правка"));
  EXPECT_EQ(getPrompt(repo, "preset"), "второй");
  auto revisions = promptRevisions(repo, "preset");
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0]["body"], "второй");

  // Some codes refuse deletion with a UserError, while deleting an already deleted "preset" just
  // returns false.
  EXPECT_THROW(deletePrompt(repo, "chat"), UserError);
  EXPECT_TRUE(deletePrompt(repo, "preset"));
  EXPECT_FALSE(deletePrompt(repo, "preset"));
  EXPECT_EQ(getPrompt(repo, "preset"), "");
  setPrompt(repo, "preset", "заново");
  auto listed = listPrompts(repo);
  auto preset = std::find_if(listed.begin(), listed.end(), [](const Row& r) { return r["code"] == "preset"; });
  ASSERT_NE(preset, listed.end());
  // Reusing a deleted code starts its history again: the count is 1, not 3.
  EXPECT_EQ((*preset)["revisions"], 1);
}

TEST(SharedConnection, AppliesOnlyNewerRowsOfOtherDevices) {
  RepoFixture f;
  auto& repo = *f.repo;
  repo.setSetting("ai_base_url", "https://old.example");
  repo.setSetting("sync_key", "c2VjcmV0LWdyb3VwLWtleS0zMi1ieXRlcy0xMjM0NTY");
  repo.setSetting("ai_key", "group-shared-key");
  publishSharedConnection(repo);
  EXPECT_FALSE(applySharedConnection(repo)) << "own row is never applied back";

  // The row now looks written by another device, later.
  f.clock.advance(std::chrono::minutes(5));
  // Both columns matter: the device must differ from this one and the time must be newer than what
  // was already applied.
  repo.db().execute("UPDATE shared_settings SET device_id = 'other', updated_at = ? WHERE id = 'ai'", {repo.nowIso()});
  // Local values now differ from the published ones, so the apply is visible when the old address
  // and key return.
  repo.setSetting("ai_base_url", "https://local.example");
  repo.setSetting("ai_key", "local-key");
  EXPECT_TRUE(applySharedConnection(repo));
  EXPECT_EQ(repo.getSetting("ai_base_url"), "https://old.example");
  EXPECT_EQ(repo.getSetting("ai_key"), "group-shared-key");
  EXPECT_FALSE(applySharedConnection(repo)) << "already applied";

  withdrawSharedConnection(repo);
  // Withdrawing keeps the row and marks it deleted.
  EXPECT_EQ(repo.db().scalar("SELECT deleted FROM shared_settings WHERE id = 'ai'"), 1);
}

TEST(Person, NormalisesToTheCanonicalForm) {
  Json person = normalizePerson(Json{
      {"insurance", "xyz"},
      {"travel", ""},
      {"places", Json::array({Json{{"name", "  Аптека у дома "}, {"kind", "магазин"}}, Json{{"kind", "врач"}}})},
      {"quick",
       Json::array({Json{{"type", "glucose"}, {"label", "Сахар"}},  // no id: dropped
                    Json{{"id", "q1"}, {"type", "med"}, {"label", " Таблетка "}, {"item", " Метформин "}, {"amount", 1}},
                    Json{{"id", "q2"}, {"label", "Пусто"}, {"events", Json::array({Json{{"item", "без типа"}}})}}})},
  });
  // An unknown insurance value becomes empty, while an empty travel becomes "mt".
  EXPECT_EQ(person["insurance"], "");
  EXPECT_EQ(person["travel"], "mt");
  // The place without a name is dropped, and an unrecognised kind falls back to "другое".
  ASSERT_EQ(person["places"].size(), 1u);
  EXPECT_EQ(person["places"][0]["name"], "Аптека у дома");
  EXPECT_EQ(person["places"][0]["kind"], "другое");
  // Three buttons go in and one survives: the first has no id, and the only event of q2 has no
  // type. The flat type, item and amount of q1 are folded into a single event.
  ASSERT_EQ(person["quick"].size(), 1u);
  const Json& button = person["quick"][0];
  EXPECT_EQ(button["label"], "Таблетка");
  ASSERT_EQ(button["events"].size(), 1u);
  EXPECT_EQ(button["events"][0]["type"], "med");
  EXPECT_EQ(button["events"][0]["item"], "Метформин");
  EXPECT_EQ(button["events"][0]["amount"], 1);
  EXPECT_EQ(button["events"][0]["data"], Json::object());
  // Input that is not an object gives a document with defaults instead of an error.
  EXPECT_EQ(normalizePerson("не объект")["quick_icons"], false);

  RepoFixture f;
  Json stored = savePerson(*f.repo, Json{{"city", "Казань"}, {"travel", "taxi"}});
  EXPECT_EQ(getPerson(*f.repo), stored);
  EXPECT_EQ(stored["travel"], "taxi");
  // A second save while the first still waits in the outbox (no push in between) must not fail.
  EXPECT_NO_THROW(savePerson(*f.repo, Json{{"city", "Пермь"}}));
  EXPECT_EQ(getPerson(*f.repo)["city"], "Пермь");
  // Two saves leave one waiting entry, so the second save reuses the place of the first.
  EXPECT_EQ(f.repo->db().scalar("SELECT count(*) FROM outbox WHERE tbl = 'person'"), 1);
}

}  // namespace
}  // namespace velun
