#pragma once

#include <chrono>
#include <string>

#include "core/common/crypto.hpp"
#include "core/common/ids.hpp"
#include "core/journal/events_write.hpp"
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
