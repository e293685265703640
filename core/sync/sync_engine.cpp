/*
 * Runs one sync as a push of the local outbox followed by a paged pull, with each call to the
 * relay signed over its exact body. The public entry points take `run_` and hand over to the
 * Locked variants, which expect it held; std::mutex is not recursive, so a Locked method must not
 * call a public one. The configuration is read once at the start and passed down, so a run keeps
 * to one group and relay. Rows that fail to apply are gathered in `last_failed_`, which the pull
 * resets and the outcome is built from.
 */
#include "core/sync/sync_engine.hpp"

#include <chrono>

#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/storage/capture.hpp"
#include "core/storage/schema.hpp"
#include "core/storage/settings_keys.hpp"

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

int SyncEngine::pullLocked(Repository& repo, const SyncConfig& config) {
  const SyncKeys& keys = keysFor(config);
  long long cursor = cursorOf(repo.getSetting("sync_last_pull", "0"));
  // Once per device, the stored cursor is ignored and the group is read from the beginning; the
  // flag keeps later pulls on their cursor.
  if (repo.getSetting("sync_repull_v2") != "1") {
    cursor = 0;
    repo.setSetting("sync_repull_v2", "1");
  }
  const bool include_own = repo.getSetting("sync_pull_own") == "1";
  int applied = 0;
  // Emptied before the retry, which adds its own failures to the same list.
  last_failed_ = Json::array();
  applied += retrySetAside(repo);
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
    // -1 means no row holds the cursor back; otherwise the last sequence number before the first
    // such row.
    long long stop = -1;
    Json counts = failureCounts(repo);
    applyGuarded(repo.db(), [&] {
      for (const Json& item : items) {
        if (!item.is_object() || (!include_own && item.value("device", "") == repo.deviceId())) continue;
        const long long seq = item.value("seq", 0LL);
        const std::optional<std::string> plain = openSyncBlob(keys, item.value("blob", ""));
        const Json message = plain ? parseJsonOr(*plain, Json()) : Json();
        // Another key or a damaged blob: skipped for good.
        if (!message.is_object() || !message.contains("t") || !message["t"].is_string()) continue;
        const std::string table = message["t"].get<std::string>();
        const Json row = message.value("row", Json());
        const std::string key = rowKey(table, row);
        try {
          // One savepoint a row: a row that fails leaves the page's other rows applied.
          if (repo.db().transaction([&] { return applyReceivedRow(repo.db(), columns_, table, row); })) ++applied;
          counts.erase(key);
        } catch (const std::exception& error) {
          last_failed_.push_back({{"seq", seq}, {"table", table}, {"error", utf8Prefix(error.what(), 200)}});
          // A row with seq 41 fails for the first time: its count becomes 1 and `stop` 40, so the
          // next pull asks for rows after 40 and meets it again. On the third failure it is
          // parked, `stop` stays unset and the cursor may pass it. The rows behind it on the page
          // are applied each time, so applying a row twice has to be harmless.
          const int failures = counts.value(key, 0) + 1;
          if (failures >= kFailuresBeforeSetAside) {
            // Kept aside and retried on every pull: the rows after it must not wait for it for ever.
            parkRow(repo.db(), table, row);
            counts.erase(key);
          } else {
            counts[key] = failures;
            // Only the first failure sets the mark; a later one would move the cursor past the
            // earlier row.
            if (stop < 0) stop = seq - 1;
          }
        }
      }
      repo.setSetting("sync_row_failures", counts.empty() ? std::string() : dumpJson(counts));
      const long long next = stop >= 0 ? stop : last.get<long long>();
      // The page's rows and its cursor commit together, and only for the group and server the run began with.
      if (sameRun(config, SyncEngine::config(repo))) repo.setSetting("sync_last_pull", std::to_string(next));
      cursor = next;
    });
    // Asking for further pages would only step back to the failed row, so the run ends.
    // `sync_pull_own` stays set, since the end was not reached.
    if (stop >= 0) break;
    if (!more) {
      if (include_own) repo.setSetting("sync_pull_own", "");
      break;
    }
  }
  repo.setSetting("sync_failed", last_failed_.empty()
                                     ? std::string()
                                     : dumpJson({{"n", last_failed_.size()}, {"first", last_failed_[0]}}));
  return applied;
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
  outcome.failed = static_cast<int>(last_failed_.size());
  outcome.failedFirst = last_failed_.empty() ? Json() : last_failed_[0];
  // Reached when neither push nor pull threw. Single rows may still have failed; they show in the
  // outcome, not as an error.
  repo.setSetting("sync_last_at", utcIsoTime(repo.now()));
  return outcome;
}

}  // namespace velun
