/*
 * Keeps the gateway connection as plain settings in the repository. A component can install a
 * connection and later withdraw its own, with its id stored as the owner. Component manifests
 * supply presets that fill an empty address, and known moved addresses are rewritten. These paths
 * work on the same ai_* settings, and where a connection is published, that happens after its
 * settings are written.
 */
#include "core/assistant/managed_connection.hpp"

#include <array>
#include <utility>

#include "core/assistant/connection_settings.hpp"
#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/storage/shared_settings.hpp"

namespace velun {
namespace {

// Gateways that moved: old address prefix → new one, both as normalizedBaseUrl leaves them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kMovedGateways = {{
    {kTavlinAddress, kOmrixAddress},
}};

// Missing, non-string and blank fields all come back as an empty string, so callers need only one
// empty() test. The contains() check must precede the indexing, because a const JSON object may
// not be indexed by an absent key.
std::string textField(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string() ? trim(object[key].get<std::string>())
                                                                               : std::string();
}

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty, since an empty search text matches at every position
// and the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

template <class Step>
void bestEffort(Step&& step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

void setConnection(Repository& repo, std::string_view component_id, const Json& connection) {
  const std::string base = textField(connection, "base_url");
  const std::string key = textField(connection, "api_key");
  // Checked before the first write, so a refused connection leaves the current settings as they
  // were.
  if (base.empty() || key.empty()) throw UserError("нет адреса или ключа подключения");
  std::string protocol = textField(connection, "protocol");
  if (protocol.empty()) protocol = "anthropic";
  const std::string model = textField(connection, "model");
  const std::string label = textField(connection, "label");
  repo.setSetting("ai_protocol", protocol);
  repo.setSetting("ai_base_url", base);
  repo.setSetting("ai_key", key);
  // Without a model in the connection the stored one stays, rather than being blanked.
  if (!model.empty()) repo.setSetting("ai_model", model);
  repo.setSetting("ai_managed_by", component_id);
  repo.setSetting("ai_managed_label", label.empty() ? std::string(component_id) : label);
  repo.setSetting("ai_share", "1");
  // Publishing comes last because the call receives only the repository: everything it may need
  // has to be stored by then.
  publishSharedConnection(repo);
}

bool clearConnection(Repository& repo, std::string_view component_id) {
  // The empty id is refused first: managed() treats an empty owner as no owner, and an empty id
  // would otherwise match that state.
  if (component_id.empty() || repo.getSetting("ai_managed_by") != component_id) return false;
  // Only the key and the ownership marks are cleared. The address stays, so applyFirstProvider
  // still finds one and does not put a preset in its place.
  repo.setSetting("ai_key", "");
  repo.setSetting("ai_managed_by", "");
  repo.setSetting("ai_managed_label", "");
  if (repo.getSetting("ai_share") == "1") publishSharedConnection(repo);
  return true;
}

std::optional<Json> managed(const Repository& repo) {
  const std::string by = repo.getSetting("ai_managed_by");
  if (by.empty()) return std::nullopt;
  return Json{{"by", by}, {"label", repo.getSetting("ai_managed_label")}};
}

Json componentProviders(const Repository& repo) {
  Json presets = Json::array();
  // The id breaks ties between components of the same name, which keeps the order fixed;
  // applyFirstProvider takes whichever preset comes first.
  const auto rows =
      repo.db().select("SELECT manifest FROM components WHERE deleted = 0 AND enabled = 1 ORDER BY name, id");
  for (const Json& row : rows) {
    if (!row["manifest"].is_string()) continue;
    const Json manifest = parseJson(row["manifest"].get<std::string>());
    if (!manifest.is_object() || !manifest.contains("providers") || !manifest["providers"].is_array()) continue;
    for (const Json& provider : manifest["providers"]) {
      const std::string base = textField(provider, "base_url");
      if (base.empty()) continue;
      // Anything but an exact "anthropic" becomes "openai", including a missing protocol.
      // setConnection does the opposite and defaults to "anthropic".
      const std::string protocol = textField(provider, "protocol") == "anthropic" ? "anthropic" : "openai";
      Json preset{{"id", textField(provider, "id")},
                  {"name", textField(provider, "name")},
                  {"protocol", protocol},
                  {"base_url", base}};
      if (const std::string model = textField(provider, "model"); !model.empty()) preset["model"] = model;
      presets.push_back(std::move(preset));
    }
  }
  return presets;
}

bool applyFirstProvider(Repository& repo) {
  // An address already stored wins over the presets, so repeated starts do not overwrite it.
  if (!trim(repo.getSetting("ai_base_url")).empty()) return false;
  const Json presets = componentProviders(repo);
  if (presets.empty()) return false;
  const Json& first = presets[0];
  repo.setSetting("ai_protocol", first["protocol"].get<std::string>());
  repo.setSetting("ai_base_url", first["base_url"].get<std::string>());
  if (first.contains("model") && trim(repo.getSetting("ai_model")).empty()) {
    repo.setSetting("ai_model", first["model"].get<std::string>());
  }
  return true;
}

bool migrateGatewayAddresses(Repository& repo) {
  bool changed = false;
  for (std::string_view key : {"ai_base_url", "stt_base_url"}) {
    const std::string address = trimBaseUrl(repo.getSetting(key));
    for (const auto& [old_prefix, new_prefix] : kMovedGateways) {
      // The prefixes are ASCII, so the lower-case form and the address agree byte for byte on them.
      if (normalizedBaseUrl(address).rfind(old_prefix, 0) != 0) continue;
      // The match is made on the normalized address but the tail is cut from the trimmed one, so
      // the path keeps its own letter case.
      repo.setSetting(key, std::string(new_prefix) + address.substr(old_prefix.size()));
      changed = true;
      // One rewrite per setting: the new address is not compared with the remaining entries.
      break;
    }
  }
  std::string label = repo.getSetting("ai_managed_label");
  if (label.find("Тавлин") != std::string::npos) {
    replaceAll(label, "Тавлин", "Omrix");
    repo.setSetting("ai_managed_label", label);
    changed = true;
  }
  if (changed && repo.getSetting("ai_share") == "1") publishSharedConnection(repo);
  return changed;
}

// The two steps are guarded separately, so a failed migration does not keep the first preset from
// being applied.
void prepareConnection(Repository& repo) {
  bestEffort([&] { migrateGatewayAddresses(repo); });
  bestEffort([&] { applyFirstProvider(repo); });
}

}  // namespace velun
