// Pairing: making a group, joining one by its link, moving it to another relay and leaving it.
#include <iterator>
#include <regex>
#include <vector>

#include "core/common/crypto.hpp"
#include "core/common/ids.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/storage/capture.hpp"
#include "core/storage/shared_settings.hpp"
#include "core/sync/sync_engine.hpp"

namespace velun {
namespace {

constexpr std::string_view kLinkPrefix = "velun-sync:";
constexpr const char* kKeptAddress = ". Остался прежний адрес.";

// What a device has read of its relay besides the cursor; it means nothing on another relay or group.
constexpr const char* kReadState[] = {"sync_refetch", "sync_point", "sync_check"};

void clearReadState(Repository& repo) {
  for (const char* key : kReadState) repo.setSetting(key, "");
}

// The settings that say which group this device is in and how far it has read.
struct GroupSettings {
  std::string server;
  std::string group;
  std::string key;
  std::string lastPull;
  std::vector<std::string> readState = std::vector<std::string>(std::size(kReadState));

  static GroupSettings read(const Repository& repo) {
    GroupSettings settings{repo.getSetting("sync_server"), repo.getSetting("sync_group"), repo.getSetting("sync_key"),
                           repo.getSetting("sync_last_pull")};
    for (size_t n = 0; n < std::size(kReadState); ++n) settings.readState[n] = repo.getSetting(kReadState[n]);
    return settings;
  }
  void write(Repository& repo) const {
    repo.setSetting("sync_server", server);
    repo.setSetting("sync_group", group);
    repo.setSetting("sync_key", key);
    repo.setSetting("sync_last_pull", lastPull);
    for (size_t n = 0; n < std::size(kReadState); ++n) repo.setSetting(kReadState[n], readState[n]);
  }
};

std::string checkedAddress(const std::string& address) {
  static const std::regex kAddress(R"(^https?://\S+$)", std::regex::icase);
  const std::string trimmed = trim(address);
  if (!std::regex_match(trimmed, kAddress)) throw UserError("адрес сервера — http(s)://…");
  return trimmed;
}

// The AI connection this device shares is sealed under the group key (or the device key while there is
// none); written again under the current one before rows are queued, so other devices can open it.
void resealSharedConnection(Repository& repo) {
  if (repo.getSetting("ai_share") == "1") publishSharedConnection(repo);
}

// Clears `syncJoining` however the join ends.
struct JoiningFlag {
  Repository& repo;
  explicit JoiningFlag(Repository& r) : repo(r) { repo.setSyncJoining(true); }
  ~JoiningFlag() { repo.setSyncJoining(false); }
};

}  // namespace

std::string SyncEngine::link(const Repository& repo) {
  const SyncConfig current = config(repo);
  // Written by hand: the keys go in this order (a JSON object would sort them).
  const std::string payload = "{\"s\":" + dumpJson(Json(current.server)) + ",\"g\":" + dumpJson(Json(current.group)) +
                              ",\"k\":" + dumpJson(Json(current.key)) + "}";
  return std::string(kLinkPrefix) + base64UrlEncode(payload);
}

SyncOutcome SyncEngine::createGroup(Repository& repo, const std::string& server) {
  std::lock_guard lock(run_);
  const GroupSettings before = GroupSettings::read(repo);
  GroupSettings{checkedAddress(server), newId(), base64UrlEncode(randomBytes(32)), "0"}.write(repo);
  try {
    resealSharedConnection(repo);
    enqueueAll(repo.db());
    return syncLocked(repo, true);
  } catch (...) {
    // Nothing would register the group later: every sync would fail with "группа не найдена" for good.
    // The outbox stays queued for whichever group comes next.
    before.write(repo);
    resealSharedConnection(repo);
    throw;
  }
}

SyncOutcome SyncEngine::joinGroup(Repository& repo, const std::string& link_text,
                                  const std::optional<std::string>& server_override) {
  const std::string text = trim(link_text);
  if (!text.starts_with(kLinkPrefix)) throw UserError("это не ссылка синхронизации");
  const auto decoded = base64UrlDecode(std::string_view(text).substr(kLinkPrefix.size()));
  const Json payload = decoded ? parseJsonOr(std::string_view(*decoded), Json()) : Json();
  if (!payload.is_object()) throw UserError("ссылка повреждена");
  const auto field = [&](const char* name) {
    const Json& value = payload.contains(name) ? payload[name] : Json();
    return value.is_string() ? trim(value.get<std::string>()) : std::string();
  };
  if (field("g").empty() || field("k").empty()) throw UserError("в ссылке нет группы или ключа");
  std::string server = server_override ? *server_override : field("s");
  if (trim(server).empty()) server = std::string(config(repo).server);
  const SyncConfig joining{trimmedServer(checkedAddress(server)), field("g"), field("k")};

  std::lock_guard lock(run_);
  // The relay must know the group and accept the key before anything here changes.
  (void)requestLocked(repo, joining, "pull", {{"after", 0}, {"limit", 1}}, false);

  GroupSettings{joining.server, joining.group, joining.key, "0"}.write(repo);
  JoiningFlag joining_flag(repo);
  // Counted and wiped in one writer transaction: a record written meanwhile is counted, never wiped.
  repo.db().transaction([&] {
    const long long records = repo.db().scalar("SELECT (SELECT count(*) FROM events) + (SELECT count(*) FROM messages)")
                                  .get<long long>();
    if (records > 0) {
      resealSharedConnection(repo);
      enqueueAll(repo.db());
      return;
    }
    wipeLocal(repo.db());
    // The rows this device once pushed to the group now exist only on the relay: they come back too.
    repo.setSetting("sync_pull_own", "1");
  });
  return syncLocked(repo, false);
}

Json SyncEngine::switchServer(Repository& repo, const std::string& address) {
  const std::string target = trimmedServer(checkedAddress(address));
  std::lock_guard lock(run_);
  const SyncConfig current = config(repo);
  if (target == trimmedServer(current.server)) return Json{{"same", true}};

  const GroupSettings before = GroupSettings::read(repo);
  repo.setSetting("sync_server", target);
  bool existed = true;
  try {
    (void)requestLocked(repo, config(repo), "pull", {{"after", 0}, {"limit", 1}}, false);
  } catch (const UserError& error) {
    const std::string text = error.what();
    if (text.find("группа не найдена") == std::string::npos) {
      before.write(repo);
      throw UserError("новый сервер не принял: " + text + kKeptAddress);
    }
    existed = false;
  } catch (const std::exception& error) {
    before.write(repo);
    throw UserError("новый сервер не принял: " + std::string(error.what()) + kKeptAddress);
  }
  repo.setSetting("sync_last_pull", "0");
  clearReadState(repo);
  enqueueAll(repo.db());
  try {
    const SyncOutcome outcome = syncLocked(repo, !existed);
    return Json{{"existed", existed},
                {"sent", outcome.sent},
                {"received", outcome.received},
                {"failed", outcome.failed},
                {"failedFirst", outcome.failedFirst}};
  } catch (const std::exception& error) {
    before.write(repo);
    throw UserError("перенос не удался: " + std::string(error.what()) + kKeptAddress);
  }
}

void SyncEngine::leave(Repository& repo) {
  std::lock_guard lock(run_);
  repo.setSetting("sync_group", "");
  repo.setSetting("sync_key", "");
  repo.setSetting("sync_last_pull", "");
  clearReadState(repo);
}

}  // namespace velun
