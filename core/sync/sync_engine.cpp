#include "core/sync/sync_engine.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/storage/capture.hpp"
#include "core/storage/schema.hpp"
#include "core/storage/settings_keys.hpp"
#include "core/sync/refetch_list.hpp"
#include "core/sync/sync_check.hpp"

namespace velun {
namespace {

constexpr int kPushBatch = 200;
constexpr size_t kPushBlobLimit = 3145728;
constexpr int kPullPage = 500;

// The whole text must be a number: "12x" stops after 2 of 3 characters and gives 0, as do a
// negative value and an empty text. 0 means reading the group from its beginning.
long long cursorOf(const std::string& text) {
  try {
    size_t used = 0;
    const long long value = std::stoll(text, &used);
    return used == text.size() && value >= 0 ? value : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

bool sameRun(const SyncConfig& a, const SyncConfig& b) { return a.server == b.server && a.group == b.group && a.key == b.key; }

// After this many syncs in which the same row failed, it is set aside so the cursor can move on.
constexpr int kFailuresBeforeSetAside = 3;

// The name under which a row's failures are counted: id "7" in table "events" gives "events:7".
// Rows without an id share "events:null", and so share one count.
std::string rowKey(const std::string& table, const Json& row) {
  const Json id = row.is_object() ? row.value("id", Json()) : Json();
  return table + ":" + (id.is_string() ? id.get<std::string>() : id.dump());
}

// Refetch requests per sync at most, so a long list of untaken items cannot stretch one sync out.
constexpr int kRefetchRequests = 50;

Json failureCounts(const Repository& repo) {
  Json counts = parseJsonOr(repo.getSetting("sync_row_failures"), Json::object());
  return counts.is_object() ? counts : Json::object();
}

}  // namespace

std::string trimmedServer(std::string server) {
  server = trim(server);
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server;
}

SyncConfig SyncEngine::config(const Repository& repo) {
  const std::string fallback(settingDefault("sync_server"));
  std::string server = trimmedServer(repo.getSetting("sync_server", fallback));
  // A setting of blanks or slashes alone trims to nothing and falls back to the default address as
  // well.
  if (server.empty()) server = fallback;
  return {server, trim(repo.getSetting("sync_group")), trim(repo.getSetting("sync_key"))};
}

bool SyncEngine::enabled(const Repository& repo) {
  const SyncConfig current = config(repo);
  return !current.server.empty() && !current.group.empty() && !current.key.empty();
}

// The reference points into the cache and outlives `keys_mutex_`; it holds because callers have
// `run_` and use one configuration to the end. A push keeps it across requestLocked, which asks
// for the same group and key and so leaves the cache alone. Replacing the keys in between would
// change them under the caller.
const SyncKeys& SyncEngine::keysFor(const SyncConfig& config) {
  std::lock_guard lock(keys_mutex_);
  const std::string wanted = config.group + "\n" + config.key;
  if (!keys_ || keys_for_ != wanted) {
    const std::optional<Key32> group_key = readGroupKey(config.key);
    if (!group_key) throw UserError("ключ группы синхронизации повреждён");
    keys_ = deriveSyncKeys(*group_key);
    keys_for_ = wanted;
  }
  return *keys_;
}

Json SyncEngine::request(Repository& repo, const std::string& action, const Json& body, bool register_group) {
  std::lock_guard lock(run_);
  return requestLocked(repo, config(repo), action, body, register_group);
}

Json SyncEngine::requestLocked(Repository& repo, const SyncConfig& config, const std::string& action, const Json& body,
                               bool register_group) {
  const SyncKeys& keys = keysFor(config);
  HttpRequest request;
  request.method = "POST";
  request.url = config.server + "/?a=" + action;
  // Serialized once: the signature below covers these very bytes, so the body must not change
  // after signing.
  request.body = body.dump();
  // A relay that never answers ends the run instead of holding it.
  request.timeout = std::chrono::seconds(120);
  request.connectTimeout = std::chrono::seconds(15);
  const std::string timestamp =
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(repo.now().time_since_epoch()).count());
  request.headers = {{"Content-Type", "application/json"},
                     {"X-Group", config.group},
                     {"X-Device", repo.deviceId()},
                     {"X-Ts", timestamp},
                     {"X-Sig", signSyncRequest(keys, timestamp, request.body)}};
  if (register_group) request.headers.push_back({"X-Auth-Key", keys.authHex()});
  const HttpResponse response = http_.fetch(request);
  // An error page that is not JSON becomes an empty object, so the status check below still has
  // something to read and reports the bare status.
  Json answer = parseJsonOr(response.body, Json::object());
  if (!answer.is_object()) answer = Json::object();
  if (!response.ok()) {
    const Json error = answer.value("error", Json());
    throw UserError(error.is_string() && !error.get<std::string>().empty()
                        ? error.get<std::string>()
                        : "сервер синхронизации ответил " + std::to_string(response.status));
  }
  return answer;
}

int SyncEngine::push(Repository& repo, bool register_group) {
  std::lock_guard lock(run_);
  return pushLocked(repo, config(repo), register_group);
}

int SyncEngine::pushLocked(Repository& repo, const SyncConfig& config, bool register_group) {
  const SyncKeys& keys = keysFor(config);
  int sent = 0;
  for (;;) {
    const std::vector<OutboxEntry> entries = readOutbox(repo.db(), kPushBatch);
    if (entries.empty()) {
      // With nothing queued no push would go out, and the relay would never get the auth key; an
      // empty one carries it.
      if (register_group && sent == 0) requestLocked(repo, config, "push", {{"items", Json::array()}}, true);
      return sent;
    }
    std::vector<OutboxEntry> taken;
    Json items = Json::array();
    size_t blob_text = 0;
    for (const OutboxEntry& entry : entries) {
      // An entry without a row has nothing to send, but it is still taken, so that it gets settled
      // with the others.
      if (entry.row) {
        // The message {"row", "t"} written around the row as it is, without copying the row.
        std::string blob = sealSyncBlob(keys, "{\"row\":" + dumpJson(*entry.row) + ",\"t\":" + dumpJson(Json(entry.table)) + "}");
        // A single row larger than the limit still goes, alone.
        if (!items.empty() && blob_text + blob.size() > kPushBlobLimit) break;
        blob_text += blob.size();
        items.push_back({{"id", entry.table + ":" + entry.id}, {"blob", std::move(blob)}});
      }
      taken.push_back(entry);
    }
    if (!items.empty()) requestLocked(repo, config, "push", {{"items", items}}, register_group && sent == 0);
    // Settled only after the relay has accepted the request: when it throws, these entries stay
    // queued and go out again with the next sync.
    settleOutbox(repo.db(), taken);
    sent += static_cast<int>(items.size());
  }
}

int SyncEngine::pull(Repository& repo) {
  std::lock_guard lock(run_);
  return pullLocked(repo, config(repo));
}

struct SyncEngine::PullRun {
  const SyncKeys& keys;
  bool include_own;
  RefetchList refetch;
  Json counts;          // per row, the syncs in a row in which it failed
  long long point = 0;  // the latest item known to carry data rather than a device's status
  int applied = 0;
};

// What a pull has taken so far, kept with the cursor it belongs to.
void SyncEngine::saveProgress(Repository& repo, const PullRun& run) {
  repo.setSetting("sync_row_failures", run.counts.empty() ? std::string() : dumpJson(run.counts));
  run.refetch.save(repo);
  repo.setSetting("sync_point", std::to_string(run.point));
}

SyncEngine::Taken SyncEngine::takeItem(Repository& repo, PullRun& run, const Json& item, long long seq, bool may_hold) {
  const Json device = item.value("device", Json());
  const Json blob = item.value("blob", Json());
  const std::optional<std::string> plain = blob.is_string() ? openSyncBlob(run.keys, blob.get<std::string>()) : std::nullopt;
  const Json message = plain ? parseJsonOr(*plain, Json()) : Json();
  // Damaged, sealed for another group or not a row message: nothing of it is applied; asked for again.
  if (!message.is_object() || !message.contains("t") || !message["t"].is_string()) return Taken::Unreadable;
  const std::string table = message["t"].get<std::string>();
  const Json row = message.value("row", Json());
  if (!isDeviceStatusRow(table, row)) run.point = std::max(run.point, seq);
  // An item claiming to be this device's own is taken only when it carries something this device
  // lacks: what it pushed itself it holds already, so a false claim cannot hide another device's row.
  if (!run.include_own && device == repo.deviceId() && !wouldChange(repo.db(), columns_, table, row)) return Taken::Done;
  const std::string key = rowKey(table, row);
  try {
    // One savepoint a row: a row that fails leaves the page's other rows applied.
    if (repo.db().transaction([&] { return applyReceivedRow(repo.db(), columns_, table, row); })) ++run.applied;
    run.counts.erase(key);
    return Taken::Done;
  } catch (const std::exception& error) {
    last_failed_.push_back({{"seq", seq}, {"table", table}, {"error", utf8Prefix(error.what(), 200)}});
    const int failures = run.counts.value(key, 0) + 1;
    if (may_hold && failures < kFailuresBeforeSetAside) {
      run.counts[key] = failures;
      return Taken::Held;
    }
    // Kept aside and retried on every pull: the rows after it must not wait for it for ever.
    parkRow(repo.db(), table, row);
    run.counts.erase(key);
    return Taken::Done;
  }
}

void SyncEngine::refetchLocked(Repository& repo, const SyncConfig& config, PullRun& run) {
  int requests = 0;
  for (const auto& [first, count] : run.refetch.runs(kPullPage)) {
    // The rest wait for the next sync and are reported meanwhile.
    if (++requests > kRefetchRequests) break;
    const Json answer = requestLocked(repo, config, "pull", {{"after", first - 1}, {"limit", count}}, false);
    const Json items = answer.value("items", Json::array());
    const Json last = answer.value("last", Json());
    if (!items.is_array() || !last.is_number_integer()) throw UserError("сервер синхронизации ответил не по форме");
    // A number the answer covers but does not hold is one the relay says it does not have.
    const long long covered = answer.value("more", false) == true ? last.get<long long>() : first + count - 1;
    applyGuarded(repo.db(), [&] {
      std::set<long long> answered;
      for (const Json& item : items) {
        const Json seq = item.is_object() ? item.value("seq", Json()) : Json();
        if (!seq.is_number_integer() || !run.refetch.contains(seq.get<long long>())) continue;
        answered.insert(seq.get<long long>());
        if (takeItem(repo, run, item, seq.get<long long>(), false) != Taken::Unreadable) run.refetch.remove(seq.get<long long>());
      }
      for (long long seq = first; seq < first + count && seq <= covered; ++seq) {
        if (!answered.contains(seq) && run.refetch.absentAgain(seq)) run.point = std::max(run.point, seq);
      }
      if (sameRun(config, SyncEngine::config(repo))) saveProgress(repo, run);
    });
  }
}

int SyncEngine::pullLocked(Repository& repo, const SyncConfig& config) {
  long long cursor = cursorOf(repo.getSetting("sync_last_pull", "0"));
  if (repo.getSetting("sync_repull_v2") != "1") {
    cursor = 0;
    repo.setSetting("sync_repull_v2", "1");
  }
  PullRun run{keysFor(config), repo.getSetting("sync_pull_own") == "1", RefetchList::load(repo), failureCounts(repo),
              cursorOf(repo.getSetting("sync_point", "0"))};
  last_failed_ = Json::array();
  run.applied += retrySetAside(repo);
  refetchLocked(repo, config, run);
  for (;;) {
    const long long page_start = cursor;
    const Json answer = requestLocked(repo, config, "pull", {{"after", cursor}, {"limit", kPullPage}}, false);
    const Json items = answer.value("items", Json::array());
    const Json last = answer.value("last", Json());
    if (!items.is_array() || !last.is_number_integer()) throw UserError("сервер синхронизации ответил не по форме");
    const bool more = answer.value("more", false) == true;
    // "More" with no step forward would ask for the same page for ever; checked before anything of the
    // page is kept, so the cursor stays where it was.
    if (more && (items.empty() || last.get<long long>() <= page_start)) {
      throw UserError("сервер синхронизации обещал ещё строки, но не прислал их");
    }
    long long stop = -1;
    const auto holdAt = [&](long long seq) {
      if (stop < 0) stop = seq - 1;
    };
    // The relay numbers a group's items one after another: a number missing from the page is asked for
    // again, or, when too many are outstanding, the cursor waits before it.
    long long expected = page_start + 1;
    const auto missing = [&](long long from, long long to) {
      if (to < from) return;
      if (!run.refetch.hasRoom(static_cast<size_t>(std::min<long long>(to - from + 1, RefetchList::kLimit + 1)))) {
        holdAt(from);
        return;
      }
      for (long long seq = from; seq <= to; ++seq) {
        if (!run.refetch.contains(seq)) run.refetch.add(seq, "запись №" + std::to_string(seq) + " не пришла с сервера");
      }
    };
    applyGuarded(repo.db(), [&] {
      for (const Json& item : items) {
        const Json seq_value = item.is_object() ? item.value("seq", Json()) : Json();
        if (!seq_value.is_number_integer()) continue;  // the hole it leaves is asked for again below
        const long long seq = seq_value.get<long long>();
        if (seq > expected) missing(expected, seq - 1);
        expected = std::max(expected, seq + 1);
        const Taken taken = takeItem(repo, run, item, seq, true);
        if (taken != Taken::Unreadable) {
          run.refetch.remove(seq);
          if (taken == Taken::Held) holdAt(seq);
        } else if (run.refetch.hasRoom(1)) {
          run.refetch.add(seq, "запись №" + std::to_string(seq) + " не расшифровалась: повреждена или не из этой группы");
        } else {
          holdAt(seq);
        }
      }
      missing(expected, last.get<long long>());
      const long long next = stop >= 0 ? stop : last.get<long long>();
      // The page's rows and its cursor commit together, and only for the group and server the run began with.
      if (sameRun(config, SyncEngine::config(repo))) {
        repo.setSetting("sync_last_pull", std::to_string(next));
        saveProgress(repo, run);
      }
      cursor = next;
    });
    if (stop >= 0) break;
    if (!more) {
      if (run.include_own) repo.setSetting("sync_pull_own", "");
      break;
    }
  }
  for (const Json& failure : run.refetch.failures()) last_failed_.push_back(failure);
  repo.setSetting("sync_failed", last_failed_.empty()
                                     ? std::string()
                                     : dumpJson({{"n", last_failed_.size()}, {"first", last_failed_[0]}}));
  return run.applied;
}

// Goes table by table in the order of SYNC_TABLES, and within a table in the order the rows were
// parked. Each row has its own guarded step, so one that fails again does not stop the others.
int SyncEngine::retrySetAside(Repository& repo) {
  int applied = 0;
  for (const std::string& table : SYNC_TABLES) {
    for (const Row& parked : repo.db().select("SELECT id, row FROM sync_parked WHERE t = ? ORDER BY rowid", {table})) {
      const Json row = parked["row"].is_string() ? parseJsonOr(parked["row"].get<std::string>(), Json()) : Json();
      try {
        applyGuarded(repo.db(), [&] {
          if (applyReceivedRow(repo.db(), columns_, table, row)) ++applied;
          // Reached when applying did not throw, even if it returned false and counted nothing.
          // After a throw the row stays parked for the next pull.
          repo.db().execute("DELETE FROM sync_parked WHERE t = ? AND id = ?", {table, parked["id"]});
        });
      } catch (const std::exception& error) {
        // A parked row is read by table and id alone, so there is no sequence number to report.
        last_failed_.push_back({{"seq", nullptr}, {"table", table}, {"error", utf8Prefix(error.what(), 200)}});
      }
    }
  }
  return applied;
}

SyncOutcome SyncEngine::syncNow(Repository& repo, bool register_group) {
  std::lock_guard lock(run_);
  return syncLocked(repo, register_group);
}

SyncOutcome SyncEngine::syncLocked(Repository& repo, bool register_group) {
  const SyncConfig started = config(repo);
  SyncOutcome outcome;
  outcome.sent = pushLocked(repo, started, register_group);
  outcome.received = pullLocked(repo, started);
  // Only a sync that left nothing untaken may compare itself with the others.
  if (last_failed_.empty() && sameRun(started, config(repo)) &&
      checkAgainstPeers(repo, cursorOf(repo.getSetting("sync_point", "0")))) {
    outcome.sent += pushLocked(repo, started, false);
  }
  outcome.failed = static_cast<int>(last_failed_.size());
  outcome.failedFirst = last_failed_.empty() ? Json() : last_failed_[0];
  repo.setSetting("sync_last_at", utcIsoTime(repo.now()));
  return outcome;
}

}  // namespace velun
