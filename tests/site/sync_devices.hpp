#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "core/common/crypto.hpp"
#include "core/common/ids.hpp"
#include "core/journal/events_write.hpp"
#include "core/storage/schema.hpp"
#include "core/sync/sync_engine.hpp"
#include "site/site_process.hpp"
#include "support/repo_fixture.hpp"

namespace velun::testing {

// A device of the group: its own diary file, clock and engine.
struct Device {
  RepoFixture fx;
  SyncEngine engine;

  Repository& repo() { return *fx.repo; }
  Database& db() { return fx.db(); }

  void join(const std::string& server, const std::string& group, const std::string& key) {
    fx.clock.set(std::chrono::system_clock::now());  // the relay checks request times against its own clock
    fx.repo->setSetting("sync_server", server + "/");
    fx.repo->setSetting("sync_group", group);
    fx.repo->setSetting("sync_key", key);
  }

  /// This device's clock set to the real time moved by `skew`.
  void clockAt(std::chrono::milliseconds skew) { fx.clock.set(std::chrono::system_clock::now() + skew); }

  std::string reading(double value) {
    const Json type = fx.repo->db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = 'glucose'",
                                            {fx.repo->profileId()});
    return insertEvent(*fx.repo, {{"type_id", type}, {"at", fx.repo->nowIso()}, {"data", {{"value", value}}}});
  }

  Json valueOf(const std::string& id) { return fx.repo->db().scalar("SELECT value FROM events WHERE id = ?", {id}); }
};

// The rows that differ between two devices' copies of a table, a few at most, by id.
inline void expectSameRows(const Rows& expected, const Rows& actual) {
  std::map<std::string, Json> by_id;
  for (const Row& row : expected) by_id[row["id"].dump()] = row;
  int reported = 0;
  for (const Row& row : actual) {
    const auto found = by_id.find(row["id"].dump());
    if (found == by_id.end()) {
      ADD_FAILURE() << "only here: " << row.dump();
    } else {
      if (found->second != row) ADD_FAILURE() << "differs:\n  " << found->second.dump() << "\n  " << row.dump();
      by_id.erase(found);
    }
    if (::testing::Test::HasFailure() && ++reported >= 5) return;
  }
  for (const auto& [id, row] : by_id) ADD_FAILURE() << "missing here: " << row.dump();
}

/// Every built-in synchronised table of `other` row for row as `first` holds it.
inline void expectSameTables(Device& first, Device& other) {
  for (const std::string& table : SYNC_TABLES) {
    SCOPED_TRACE(table);
    const std::string sql = "SELECT * FROM " + table + " ORDER BY id";
    expectSameRows(first.db().select(sql), other.db().select(sql));
  }
}

// A relay on loopback and a group of two devices on it.
struct Group {
  TempDir dir;
  SiteProcess site{dir.path() / "site", {}};
  std::string id = newId();
  std::string key = base64UrlEncode(randomBytes(32));
  Device a, b;

  Group() {
    a.join(site.url(), id, key);
    b.join(site.url(), id, key);
  }

  /// a registers the group, then both exchange everything they hold.
  void exchange() {
    a.engine.syncNow(a.repo(), true);
    b.engine.syncNow(b.repo());
    a.engine.syncNow(a.repo());
  }
};

}  // namespace velun::testing
