/*
 * Carries the AI connection from one device to others through the single row 'ai' of
 * shared_settings. Publishing gathers the listed settings into one JSON object, applying copies
 * another device's row back into local settings, and withdrawing flags the row as deleted. Secret
 * values are sealed on the way out and opened on the way in, trying the group key before the
 * device's own keeper. The setting ai_shared_applied holds the time of the last row published or
 * applied, which stops the same row from being applied twice.
 */
#include "core/storage/shared_settings.hpp"

#include <algorithm>

#include "core/common/crypto.hpp"
#include "core/common/json_read.hpp"
#include "core/common/time.hpp"
#include "core/storage/data_rows.hpp"
#include "core/storage/secret_box.hpp"
#include "core/storage/secret_keeper.hpp"
#include "core/storage/settings_keys.hpp"

namespace velun {
namespace {

// The keys inside the shared row are sealed under a key every device of the sync group can
// derive from the group key (which each device keeps sealed itself), so they stay readable
// after travelling but never sit in the clear. Without a group the device key seals them.
std::optional<Key32> groupKey(const Repository& repo) {
  auto secret = base64UrlDecode(repo.getSetting("sync_key"));
  if (!secret || secret->empty()) return std::nullopt;
  // The derivation inputs must be identical on every device: changing the salt or the text would
  // make keys already shared under the old ones impossible to open.
  SecureBytes derived = hkdfSha256(*secret, "", "velunor shared settings", Key32::kSize);
  wipeBytes(*secret);
  return Key32::fromBytes(derived.view());
}

// Sealing and opening must build the same label. The one for ai_key is "shared:ai:ai_key", so its
// sealed text does not open as stt_key.
std::string sharedLabel(std::string_view key) { return "shared:ai:" + std::string(key); }

std::string sealShared(const Repository& repo, std::string_view key, const std::string& value) {
  // An empty secret stays empty instead of becoming sealed text. openShared passes it through, so
  // applying such a row clears the receiver's key.
  if (value.empty()) return value;
  if (auto group = groupKey(repo)) return sealSecret(*group, value, sharedLabel(key));
  if (repo.shared().secrets) return repo.shared().secrets->seal(value, sharedLabel(key));
  return value;
}

std::optional<std::string> openShared(const Repository& repo, std::string_view key, const std::string& stored) {
  if (!isSealed(stored)) return stored;
  if (auto group = groupKey(repo)) {
    // A failed opening falls through to the device's keeper instead of ending the attempt.
    if (auto opened = openSecret(*group, stored, sharedLabel(key))) return *opened;
  }
  if (repo.shared().secrets) {
    if (auto opened = repo.shared().secrets->open(stored, sharedLabel(key))) return *opened;
  }
  return std::nullopt;
}

}  // namespace

const std::vector<std::string_view> SHARED_AI_KEYS = {
    "ai_protocol", "ai_base_url", "ai_key",       "ai_model",      "ai_reasoning",    "stt_base_url",
    "stt_key",     "stt_model",   "search_model", "ai_managed_by", "ai_managed_label"};

void publishSharedConnection(Repository& repo) {
  Json data = Json::object();
  for (std::string_view key : SHARED_AI_KEYS) {
    std::string value = repo.getSetting(key);
    data[std::string(key)] = isSecretSetting(key) ? sealShared(repo, key, value) : value;
  }
  const Stamp stamp = writeDataRow(repo, "shared_settings", "ai", data.dump());
  // Remembering our own stamp means that another device's row must be later than this publication
  // to replace it.
  repo.setSetting("ai_shared_applied", stamp.updated_at);
}

void withdrawSharedConnection(Repository& repo) {
  Stamp stamp = repo.sync();
  repo.db().execute("UPDATE shared_settings SET deleted = 1, updated_at = ?, device_id = ? WHERE id = 'ai'",
                    {stamp.updated_at, stamp.device_id});
}

bool applySharedConnection(Repository& repo) {
  auto row = repo.db().selectOne("SELECT * FROM shared_settings WHERE id = 'ai'");
  if (!row || (*row)["deleted"] != 0 || (*row)["device_id"] == repo.deviceId()) return false;
  const std::string updated_at = (*row)["updated_at"].is_string() ? (*row)["updated_at"].get<std::string>() : "";
  const std::string applied = repo.getSetting("ai_shared_applied");
  // With 10:00 applied, a row stamped 10:00 is refused and one stamped 10:05 goes on. An
  // unreadable row time is refused, while an unreadable applied time does not block. Before
  // anything has been applied, the time is not checked.
  if (!applied.empty()) {
    auto row_time = parseIsoTime(updated_at);
    auto applied_time = parseIsoTime(applied);
    if (!row_time || (applied_time && *row_time <= *applied_time)) return false;
  }
  Json data = (*row)["data"].is_string() ? parseJson((*row)["data"].get<std::string>()) : Json();
  if (!data.is_object()) return false;
  for (std::string_view key : SHARED_AI_KEYS) {
    const std::string name(key);
    // A key that is absent or not text leaves the local setting untouched, so a row with fewer
    // keys still applies.
    if (!data.contains(name) || !data[name].is_string()) continue;
    std::string value = data[name].get<std::string>();
    if (!isSecretSetting(key)) {
      repo.setSetting(key, value);
    } else if (auto opened = openShared(repo, key, value)) {
      // A key sealed where this device cannot open it keeps the local one rather than erasing it.
      repo.setSetting(key, *opened);
    }
  }
  // Stored after the values: if a write above throws, the old stamp remains and the row can be
  // applied again.
  repo.setSetting("ai_shared_applied", updated_at);
  return true;
}

}  // namespace velun
