#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "core/common/time.hpp"
#include "core/storage/schema.hpp"
#include "site/fault_proxy.hpp"
#include "site/item_faults.hpp"
#include "site/postgres_server.hpp"
#include "site/sync_devices.hpp"

// Three devices with skewed clocks write at random while a fault proxy spoils their traffic and the
// relay is killed and restarted; once the network heals, every device must hold the same rows, each
// the version with the greatest stamp that any device wrote.
namespace velun {
namespace {

using namespace std::chrono_literals;
using testing::Device;
using testing::FaultProxy;
using testing::SiteProcess;
using testing::TempDir;

// Whether stamp a is later than stamp b under the conflict rule.
bool later(const Json& a, const Json& b) {
  // The times are compared as points in time and not as text, so two spellings of one moment count
  // as equal.
  const auto at_a = parseIsoTime(a.value("updated_at", ""));
  const auto at_b = parseIsoTime(b.value("updated_at", ""));
  if (at_a && at_b && *at_a != *at_b) return *at_a > *at_b;
  // Reached when the times are equal or one cannot be read. For two copies with the same stamp the
  // answer is false, so the version already held stays.
  return a.value("device_id", "") > b.value("device_id", "");
}

// The later of two times, where an empty or unreadable one loses to the other. This lets a merge
// start from an empty string and take the first time it meets.
std::string laterText(const std::string& a, const std::string& b) {
  const auto at_a = parseIsoTime(a);
  const auto at_b = parseIsoTime(b);
  if (!at_a) return b;
  if (!at_b) return a;
  return *at_b > *at_a ? b : a;
}

// A column that was not set reads as null; here it becomes an empty string, the same as the
// starting value in Reminder.
std::string textOf(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// Every version any device wrote, as read back right after the write.
class Written {
 public:
  void record(const std::string& table, const Json& row) {
    // The writer threads all report here.
    std::lock_guard lock(mutex_);
    Json& best = best_[table + "/" + row["id"].get<std::string>()];
    // The order in which versions are reported does not matter, because the greater stamp is kept
    // either way.
    if (best.is_null() || later(row, best)) best = row;
    if (table == "reminders") {
      // Follows every version, including those that lose by stamp, since parts of a losing
      // reminder survive in the merged row.
      Reminder& reminder = reminders_[row["id"]];
      // Once done or deleted in some version, the reminder stays so in the model, even if a later
      // edit elsewhere still had it open.
      reminder.final = reminder.final || row["status"] == "done" || row["deleted"] == 1;
      reminder.ack = laterText(reminder.ack, textOf(row["ack_at"]));
      reminder.at = laterText(reminder.at, textOf(row["at"]));
    }
  }

  /// Each device's rows against the winning versions.
  void check(Device& device) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, best] : best_) {
      // Keys look like "events/<id>", so the part before the first slash is the table.
      const std::string table = key.substr(0, key.find('/'));
      SCOPED_TRACE(key);
      const Json held = device.db().selectOne("SELECT * FROM " + table + " WHERE id = ?", {best["id"]}).value_or(Json());
      // Ends the check of this device, since the comparisons below need a row.
      ASSERT_TRUE(held.is_object());
      EXPECT_EQ(held["updated_at"], best["updated_at"]);
      EXPECT_EQ(held["device_id"], best["device_id"]);
      if (table == "reminders") {
        const Reminder& reminder = reminders_.at(best["id"]);
        EXPECT_EQ(held["status"] == "done" || held["deleted"] == 1, reminder.final);
        EXPECT_EQ(textOf(held["ack_at"]), reminder.ack);
        // The later time is kept for daily reminders; the writers do not move the time of the
        // others.
        if (held["repeat"] == "daily") {
          EXPECT_EQ(held["at"], reminder.at);
        }
      } else if (table == "prompts") {
        EXPECT_EQ(held["name"], best["name"]);  // code and deleted follow the code rule
      } else {
        // Events are not merged, so the whole row has to be the winning version, column by column.
        EXPECT_EQ(held, best);
      }
    }
  }

 private:
  struct Reminder {
    bool final = false;
    std::string ack;
    std::string at;
  };
  std::mutex mutex_;
  std::map<std::string, Json> best_;
  std::map<std::string, Reminder> reminders_;
};

// One device's random writer, its clock skewed from the real time.
struct Writer {
  Device& device;
  std::chrono::milliseconds skew;
  std::mt19937 random;
  Written& written;
  // The program of device 0, used by all writers, so that their reminders and prompts meet in one
  // place.
  std::string sharedProgram;

  // A number from 0 to n - 1; n has to be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

  Json readBack(const std::string& table, const std::string& id) {
    return device.db().selectOne("SELECT * FROM " + table + " WHERE id = ?", {id}).value_or(Json());
  }

  // Reads the row back instead of building it from the parameters, so defaults and whatever the
  // database adds are part of the recorded version. Nothing else writes to this device meanwhile,
  // since one thread does both its writes and its syncs.
  void keep(const std::string& table, const std::string& id) { written.record(table, readBack(table, id)); }

  // A random live row of the table, or nothing.
  std::optional<std::string> pick(const std::string& table, const std::string& where = "deleted = 0") {
    const int count = device.db().scalar("SELECT count(*) FROM " + table + " WHERE " + where).get<int>();
    if (count == 0) return std::nullopt;
    // The offset runs from 0 to count - 1 and so meets a row, as the count cannot change in
    // between. Sorting by id makes the same number pick the same row in the same data.
    return device.db()
        .scalar("SELECT id FROM " + table + " WHERE " + where + " ORDER BY id LIMIT 1 OFFSET ?", {below(count)})
        .get<std::string>();
  }

  void update(const std::string& table, const std::string& id, const std::string& sets, Json params) {
    // The placeholders in `sets` come first in the statement, so the stamp and the id are added
    // behind the caller's values: "value = ?, note = ?" with two values ends up with five.
    const Stamp stamp = device.repo().sync();
    params.push_back(stamp.updated_at);
    params.push_back(stamp.device_id);
    params.push_back(id);
    device.db().execute("UPDATE " + table + " SET " + sets + ", updated_at = ?, device_id = ? WHERE id = ?", params);
    keep(table, id);
  }

  void step() {
    // Set anew at each step, so the skewed clock keeps moving along with the real time.
    device.clockAt(skew);
    // Out of ten, two numbers add a reading, one each edits an event, deletes one, adds a
    // reminder, changes one and writes a prompt, and the remaining three sync.
    switch (below(10)) {
      case 0:
      case 1: keep("events", device.reading(4 + below(80) / 10.0)); break;
      case 2:
        if (auto id = pick("events")) update("events", *id, "value = ?, note = ?", {below(200) / 10.0, "правка"});
        break;
      case 3:
        if (auto id = pick("events")) {
          device.repo().softDelete("events", *id);
          // A deletion is a version like the others and can win over an edit made elsewhere.
          keep("events", *id);
        }
        break;
      case 4: {
        const std::string id = newId();
        const Stamp stamp = device.repo().sync();
        device.db().execute(
            "INSERT INTO reminders (id, profile_id, at, text, repeat, updated_at, device_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {id, sharedProgram, stamp.updated_at, "напоминание", below(2) ? "daily" : "none", stamp.updated_at,
             stamp.device_id});
        keep("reminders", id);
        break;
      }
      case 5:
        // May well pick a reminder that is already done, which tests that later edits do not
        // reopen it.
        if (auto id = pick("reminders")) {
          const std::string now = device.repo().nowIso();
          switch (below(3)) {
            case 0: update("reminders", *id, "status = 'done'", Json::array()); break;
            case 1: update("reminders", *id, "text = ?", {"другой текст " + std::to_string(below(100))}); break;
            default: {
              // Acknowledged, and a daily one rolled on to its next occurrence, as the ticker does.
              const Json at = device.db().scalar("SELECT at FROM reminders WHERE id = ?", {*id});
              // Counts from the reminder's own time and not from now: one due at 10:00 moves to
              // 10:00 a day later, however late it was acknowledged. The current time stands in
              // only if the stored one cannot be read.
              const TimePoint next = parseIsoTime(textOf(at)).value_or(device.repo().now()) + std::chrono::hours(24);
              // A reminder that does not repeat keeps its time and gets just the acknowledgement.
              update("reminders", *id, "ack_at = ?, at = CASE WHEN repeat = 'daily' THEN ? ELSE at END",
                     {now, localIsoTime(next)});
            }
          }
        }
        break;
      case 6: {
        // Both devices may make the same code in the shared program before they meet.
        const std::string code = below(2) ? "k1" : "k2";
        // Deleted rows are not filtered out. A prompt that lost its code carries "#" and a part of
        // its id behind it and so is not found here.
        const auto mine = device.db().selectOne("SELECT id FROM prompts WHERE profile_id = ? AND code = ?",
                                                {sharedProgram, code});
        if (mine) {
          update("prompts", (*mine)["id"], "name = ?", {"имя " + std::to_string(below(100))});
        } else {
          const std::string id = newId();
          const Stamp stamp = device.repo().sync();
          device.db().execute(
              "INSERT INTO prompts (id, profile_id, code, name, updated_at, device_id) VALUES (?, ?, ?, 'имя', ?, ?)",
              {id, sharedProgram, code, stamp.updated_at, stamp.device_id});
          keep("prompts", id);
        }
        break;
      }
      default:
        // Other kinds of exception are not caught and would end the whole test program, since they
        // would leave the thread.
        try {
          device.engine.syncNow(device.repo());
        } catch (const UserError&) {
          // The proxy or a restarting relay ended this run; the next one goes on from where it stopped.
        }
    }
  }
};

// A single named seed goes before a number of seeds; with neither set, three fixed seeds run.
std::vector<unsigned> seedsToRun() {
  // `make soak` asks for many; a failure names its seed, which VELUN_SYNC_SEED runs alone.
  if (const char* one = std::getenv("VELUN_SYNC_SEED")) return {static_cast<unsigned>(std::stoul(one))};
  if (const char* many = std::getenv("VELUN_SOAK_SEEDS")) {
    std::vector<unsigned> seeds;
    // A random start, so repeated long runs try other seeds; the rest follow it one by one.
    const unsigned first = static_cast<unsigned>(std::random_device{}());
    for (unsigned n = 0; n < std::stoul(many); ++n) seeds.push_back(first + n);
    return seeds;
  }
  return {1, 2, 3};
}

// Spoils pulled items at random in the four ways of item_faults, and counts them.
class ItemStorm {
 public:
  explicit ItemStorm(unsigned seed) : random_(seed * 7919 + 1) {}

  bool spoil(const std::string& puller, Json& item) {
    std::lock_guard lock(mutex_);
    if (std::uniform_real_distribution<double>(0, 1)(random_) >= 0.05) return true;
    ++spoiled_;
    const auto kind = testing::kItemFaults[std::uniform_int_distribution<size_t>(0, 3)(random_)];
    return testing::spoilItem(kind, puller, item);
  }

  int spoiled() {
    std::lock_guard lock(mutex_);
    return spoiled_;
  }

 private:
  std::mutex mutex_;
  std::mt19937 random_;
  int spoiled_ = 0;
};

// The relays the devices sync through: one SQLite relay, or three processes on one PostgreSQL
// database with each device on its own, so every item crosses from one process to another.
class Relays {
 public:
  Relays(unsigned seed, bool postgres) {
    if (postgres) {
      database_ = testing::sharedPostgres()->createDatabase();
      args_ = {"--database", database_};
    }
    const int count = postgres ? 3 : 1;
    for (int n = 0; n < count; ++n) {
      sites_.push_back(std::make_unique<SiteProcess>(dir_.path() / "site", args_));
      // The first proxy keeps the seed alone, so a SQLite run goes as it always went.
      proxies_.push_back(std::make_unique<FaultProxy>(seed + static_cast<unsigned>(n) * 1000003u));
      proxies_.back()->setTarget(sites_.back()->url());
    }
  }

  /// The address device `n` syncs through.
  std::string urlFor(size_t n) const { return proxies_[n % proxies_.size()]->url(); }

  void forEachProxy(const std::function<void(FaultProxy&)>& change) {
    for (auto& proxy : proxies_) change(*proxy);
  }

  /// Kills one relay process, picked by `chaos`, and starts it again on the same data.
  void restartOne(std::mt19937& chaos) {
    const size_t n = sites_.size() == 1 ? 0 : std::uniform_int_distribution<size_t>(0, sites_.size() - 1)(chaos);
    sites_[n]->kill();
    sites_[n] = std::make_unique<SiteProcess>(dir_.path() / "site", args_);
    proxies_[n]->setTarget(sites_[n]->url());
  }

  /// On PostgreSQL: each group's seqs run from 1 to its counter, every number once.
  void expectGaplessSeqs() const {
    if (database_.empty()) return;
    const std::string bad = testing::queryPostgres(
        database_,
        "SELECT count(*) FROM relay_groups g WHERE g.last_seq <> (SELECT count(*) FROM relay_items i WHERE i.group_ref = g.id) "
        "OR g.last_seq <> coalesce((SELECT max(seq) FROM relay_items i WHERE i.group_ref = g.id), 0)");
    EXPECT_EQ(bad, "0") << "groups whose seqs have a gap or a repeat";
  }

  void stop() {
    for (auto& site : sites_) site->stop();
  }

 private:
  TempDir dir_;
  std::string database_;
  std::vector<std::string> args_;
  std::vector<std::unique_ptr<SiteProcess>> sites_;
  std::vector<std::unique_ptr<FaultProxy>> proxies_;
};

void runSeed(unsigned seed, bool spoil_items, bool postgres) {
  Relays relays(seed, postgres);
  const std::string group = newId();
  const std::string key = base64UrlEncode(randomBytes(32));
  std::vector<std::unique_ptr<Device>> devices;
  for (size_t n = 0; n < 3; ++n) {
    devices.push_back(std::make_unique<Device>());
    devices.back()->join(relays.urlFor(n), group, key);
  }
  // The group is made and every device knows every program before the trouble starts.
  devices[0]->engine.syncNow(devices[0]->repo(), true);
  for (int round = 0; round < 2; ++round) {
    for (auto& device : devices) device->engine.syncNow(device->repo());
  }

  Written written;
  std::mt19937 chaos(seed);
  relays.forEachProxy([](FaultProxy& proxy) {
    proxy.setFaults({.dropRequest = 0.1, .dropAnswer = 0.1, .duplicate = 0.1, .replayOld = 0.05, .maxDelayMs = 20});
  });
  ItemStorm storm(seed);
  if (spoil_items) {
    relays.forEachProxy([&](FaultProxy& proxy) {
      proxy.setItemSpoiler([&](const std::string& puller, Json& item) { return storm.spoil(puller, item); });
    });
  }
  std::atomic<bool> writing{true};
  std::thread restarter([&] {
    while (writing) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(200, 600)(chaos)));
      if (!writing) break;
      relays.restartOne(chaos);
    }
  });
  const std::chrono::milliseconds skews[] = {-3min, 0ms, 4min};
  std::vector<std::thread> writers;
  for (size_t n = 0; n < devices.size(); ++n) {
    writers.emplace_back([&, n] {
      Writer writer{*devices[n], skews[n], std::mt19937(seed * 31 + static_cast<unsigned>(n)), written,
                    devices[0]->repo().profileId()};
      for (int step = 0; step < 60; ++step) writer.step();
    });
  }
  for (auto& thread : writers) thread.join();
  writing = false;
  restarter.join();

  // Healed: every device syncs until a whole round brings nothing new.
  relays.forEachProxy([](FaultProxy& proxy) {
    proxy.setFaults({});
    proxy.setItemSpoiler({});
  });
  if (spoil_items) {
    // A seed's storm is random: some spoil only a handful, which still tells whether a spoiled item came back.
    EXPECT_GT(storm.spoiled(), 0) << "the storm spoiled nothing, so it tells nothing";
  }
  for (int round = 0; round < 8; ++round) {
    int moved = 0;
    for (auto& device : devices) {
      device->clockAt(0ms);
      const SyncOutcome outcome = device->engine.syncNow(device->repo());
      EXPECT_EQ(outcome.failed, 0) << outcome.failedFirst.dump();
      moved += outcome.sent + outcome.received;
    }
    if (moved == 0 && round > 0) break;
  }

  for (size_t n = 1; n < devices.size(); ++n) {
    SCOPED_TRACE("device " + std::to_string(n) + " against device 0");
    testing::expectSameTables(*devices[0], *devices[n]);
  }
  for (size_t n = 0; n < devices.size(); ++n) {
    SCOPED_TRACE("device " + std::to_string(n));
    written.check(*devices[n]);
    EXPECT_EQ(devices[n]->db().scalar("SELECT count(*) FROM outbox"), 0);
    EXPECT_EQ(devices[n]->db().scalar("SELECT count(*) FROM rules WHERE text = ?", {testing::kForeignRuleText}), 0)
        << "a spoiled item was applied";
    // One live prompt per code, the one with the smallest id.
    for (const char* code : {"k1", "k2"}) {
      EXPECT_EQ(devices[n]->db().scalar("SELECT count(*) FROM prompts WHERE code = ? AND deleted = 0", {code}).get<int>() <= 1,
                true);
      EXPECT_EQ(devices[n]->db().scalar("SELECT id FROM prompts WHERE code = ?", {code}),
                devices[n]->db().scalar("SELECT min(id) FROM prompts WHERE code = ? OR code LIKE ? || '#%'",
                                        {code, code}));
    }
  }
  relays.expectGaplessSeqs();
  relays.stop();
}

void runSeeds(bool spoil_items, bool postgres = false) {
  if (postgres && !testing::sharedPostgres()) GTEST_SKIP() << "PostgreSQL is not available: " << testing::postgresMissing();
  for (unsigned seed : seedsToRun()) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (run it alone with VELUN_SYNC_SEED=" + std::to_string(seed) + ")");
    runSeed(seed, spoil_items, postgres);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(SyncRandom, ThreeDevicesAgreeAfterAFaultyNetworkHeals) { runSeeds(false); }

// The same storm with pulled items flipped, dropped, swapped for another group's or claimed as the
// puller's own: after healing no row is missing anywhere and none of the spoiled ones was applied.
TEST(SyncRandom, ThreeDevicesAgreeAfterPulledItemsWereSpoiled) { runSeeds(true); }

// Each device on its own relay process, the three on one PostgreSQL database, one of them killed
// and restarted again and again: any process answers any request, and the group's seqs stay whole.
TEST(SyncRandom, ThreeDevicesAgreeThroughThreeRelayProcessesOnPostgres) { runSeeds(true, true); }

}  // namespace
}  // namespace velun
