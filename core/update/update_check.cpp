/*
 * Asks the site for the current release, decides whether to offer it, and tells the group's
 * devices which version each one runs. A successful check leaves its description and time in
 * settings; later offers and the status line are worked out from these without the network, and a
 * failed check leaves them as they were. Offers compare that description with the running version
 * each time, so a stored one stops offering once the program has caught up. Device versions travel
 * separately, as rows of shared_settings.
 */
#include "core/update/update_check.hpp"

#include <algorithm>
#include <array>

#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/storage/data_rows.hpp"
#include "core/storage/settings_keys.hpp"

namespace velun {
namespace {

// The limit is exclusive: an answer exactly 30 minutes old is already stale.
constexpr auto kCacheAge = std::chrono::minutes(30);
// A release description is a few lines; a site that sends more is not answering this question.
constexpr size_t kMostBodyBytes = 256 * 1024;

// Reads up to three leading numbers, split at '.', '+' and '-': "v1.4.2-beta" gives {1, 4, 2} and
// "2.1" gives {2, 1, 0}. Since a suffix after the third number is dropped, "1.4.0-rc1" equals
// "1.4.0".
std::array<long long, 3> versionParts(std::string_view text) {
  std::string version = trim(text);
  if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.erase(0, 1);
  std::array<long long, 3> parts{0, 0, 0};
  size_t index = 0;
  size_t start = 0;
  // Running one step past the end closes the last piece, which has no separator after it.
  for (size_t at = 0; at <= version.size() && index < parts.size(); ++at) {
    if (at < version.size() && version[at] != '.' && version[at] != '+' && version[at] != '-') continue;
    const std::string piece = version.substr(start, at - start);
    // At most 17 digits fit a long long, so std::stoll cannot overflow. Other pieces become 0 but
    // keep their place: "1.x.3" gives {1, 0, 3}.
    const bool numeric = !piece.empty() && piece.size() < 18 &&
                         std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
    parts[index++] = numeric ? std::stoll(piece) : 0;
    start = at + 1;
  }
  return parts;
}

std::string siteAddress(const Repository& repo) {
  std::string site = trim(repo.getSetting("store_url", settingDefault("store_url")));
  // A setting holding only spaces counts as unset and falls back to the default address.
  if (site.empty()) site = std::string(settingDefault("store_url"));
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site;
}

// Yields "" for a non-object, a missing key or a value that is not text, so callers can read
// foreign JSON without checking its shape first.
std::string textAt(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : "";
}

bool isWebAddress(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

// The stored time of the last successful check, unless it lies in the future (a clock set back).
std::optional<TimePoint> lastCheck(const Repository& repo) {
  const auto at = parseIsoTime(repo.getSetting("update_checked_at"));
  if (!at || *at > repo.now()) return std::nullopt;
  return at;
}

bool freshCheck(const Repository& repo) {
  const auto at = lastCheck(repo);
  return at && repo.now() - *at < kCacheAge;
}

Json storedDescription(const Repository& repo) { return parseJsonOr(repo.getSetting("update_last"), Json()); }

}  // namespace

// Yields -1, 0 or 1 from the first part that differs. Parts compare as numbers, so 1.10.0 is newer
// than 1.9.0.
int compareVersions(std::string_view a, std::string_view b) {
  const auto left = versionParts(a);
  const auto right = versionParts(b);
  for (size_t index = 0; index < left.size(); ++index) {
    if (left[index] != right[index]) return left[index] < right[index] ? -1 : 1;
  }
  return 0;
}

std::string currentVersion() { return VELUN_VERSION; }

std::string deviceLabel() { return "ПК"; }

Json fetchReleaseInfo(const Repository& repo, const HttpClient& http) {
  const std::string site = siteAddress(repo);
  HttpRequest request;
  request.url = site + "/api/velunor/release";
  request.timeout = std::chrono::seconds(20);
  request.connectTimeout = std::chrono::seconds(10);
  std::string body;
  HttpResponse response;
  try {
    response = http.stream(request, [&](std::string_view chunk) {
      // Checked before appending, so the collected body never grows past the limit.
      if (body.size() + chunk.size() > kMostBodyBytes) throw UserError("ответ слишком большой");
      body.append(chunk);
    });
  } catch (const std::exception& error) {
    throw UserError("Сайт не отвечает (" + site + "): " + error.what());
  }
  // For an error status the text is taken from the response itself, so a message the site sent
  // with it can still be shown below.
  if (!response.ok()) body = response.body.substr(0, kMostBodyBytes);
  const Json answer = parseJsonOr(body, Json());
  if (!answer.is_object() || answer.value("success", false) != true) {
    const std::string message = trim(textAt(answer, "message"));
    throw UserError(!message.empty() ? utf8Prefix(message, 300) : "Сайт ответил " + std::to_string(response.status));
  }
  // Without "data" this is null, which updateOffer treats as nothing to offer.
  return answer.value("data", Json());
}

// Yields null when there is nothing to show. A current version below `min_version` makes the offer
// mandatory and overrides postponement: with 1.4.0 running, 1.5.0 released and a minimum of 1.4.2,
// the offer appears even if 1.5.0 was postponed.
Json updateOffer(const Json& description, std::string_view current, std::string_view postponed) {
  const std::string version = trim(textAt(description, "version"));
  if (version.empty() || compareVersions(version, current) <= 0) return nullptr;
  const std::string minimum = trim(textAt(description, "min_version"));
  const bool mandatory = !minimum.empty() && compareVersions(current, minimum) < 0;
  // Postponing 1.5.0 hides 1.5.0 and anything older; 1.5.1 is offered again.
  if (!mandatory && !trim(postponed).empty() && compareVersions(postponed, version) >= 0) return nullptr;
  // A non-empty version has already proved that the description is an object. A missing "linux"
  // entry only leaves the address and checksum empty.
  const Json entry = description.value("linux", Json());
  const std::string url = trim(textAt(entry, "url"));
  return Json{{"version", version},
              {"current", std::string(current)},
              {"url", isWebAddress(url) ? url : ""},
              {"sha256", textAt(entry, "sha256")},
              {"notes", textAt(description, "notes")},
              {"mandatory", mandatory}};
}

// Both `force` and `startup` skip the stored answer and ask the site. Only `force` also ignores a
// postponed version and passes a failure on to the caller; otherwise failures are just recorded.
Json checkForUpdate(Repository& repo, const HttpClient& http, bool force, bool startup) {
  const std::string postponed = repo.getSetting("update_dismissed");
  Json offer;
  if (!force && !startup && freshCheck(repo)) {
    offer = updateOffer(storedDescription(repo), currentVersion(), postponed);
  } else {
    try {
      const Json description = fetchReleaseInfo(repo, http);
      // Written only after the fetch has succeeded, so a failure keeps the previous answer and its
      // age for the fallback below.
      repo.setSetting("update_checked_at", localIsoTime(repo.now()));
      repo.setSetting("update_last_error", "");
      repo.setSetting("update_last", dumpJson(description));
      offer = updateOffer(description, currentVersion(), force ? "" : postponed);
    } catch (const std::exception& error) {
      repo.setSetting("update_last_error",
                      dumpJson(Json{{"at", localIsoTime(repo.now())}, {"message", std::string(error.what())}}));
      if (force) throw;
      // The banner shown from the last answer stays while that answer is fresh.
      if (!freshCheck(repo)) return nullptr;
      offer = updateOffer(storedDescription(repo), currentVersion(), postponed);
    }
  }
  // A null offer must stay null: assigning a key to it would turn it into an object and look like
  // an offer.
  if (offer.is_object()) offer["site"] = siteAddress(repo);
  return offer;
}

// Writes at most once per version and UTC day, yielding true when it wrote. The key is the
// version, "|" and the first ten characters of the UTC time, so an upgrade is reported the same
// day.
bool reportDeviceVersion(Repository& repo) {
  const std::string key = currentVersion() + "|" + utcIsoTime(repo.now()).substr(0, 10);
  if (repo.getSetting("device_reported") == key) return false;
  const std::string id = "device:" + repo.deviceId();
  // The row carries what sync publishes about this device too; only the version's keys change here.
  const Json stored = repo.db().scalar("SELECT data FROM shared_settings WHERE id = ?", {id});
  Json data = stored.is_string() ? parseJsonOr(stored.get<std::string>(), Json::object()) : Json::object();
  // Stored text that parses to something other than an object is replaced, since keys are set on
  // it next.
  if (!data.is_object()) data = Json::object();
  data["label"] = deviceLabel();
  data["version"] = currentVersion();
  data["at"] = localIsoTime(repo.now());
  writeDataRow(repo, "shared_settings", id, dumpJson(data));
  // Remembered after the row is written, so a write that throws is tried again on the next call.
  repo.setSetting("device_reported", key);
  return true;
}

Json deviceVersions(const Repository& repo) {
  const std::string mine = "device:" + repo.deviceId();
  std::vector<Json> devices;
  for (const Row& row : repo.db().select(
           "SELECT id, data FROM shared_settings WHERE deleted = 0 AND substr(id, 1, 7) = 'device:'")) {
    const Json data = parseJsonOr(textAt(row, "data"), Json::object());
    const std::string version = textAt(data, "version");
    // Also drops rows whose data could not be parsed, as those read as an empty object.
    if (version.empty()) continue;
    // Rows come from other devices: only the texts we read are passed on, each as a text.
    devices.push_back(Json{{"label", textAt(data, "label")},
                           {"version", version},
                           {"at", textAt(data, "at")},
                           {"me", textAt(row, "id") == mine}});
  }
  std::stable_sort(devices.begin(), devices.end(), [](const Json& a, const Json& b) {
    // This device comes first, then the latest report. Times are compared parsed, not as text;
    // unreadable ones go last and keep their order among themselves.
    if (a["me"] != b["me"]) return a["me"] == true;
    const auto at_a = parseIsoTime(textAt(a, "at"));
    const auto at_b = parseIsoTime(textAt(b, "at"));
    return at_a && (!at_b || *at_a > *at_b);
  });
  return Json(devices);
}

std::string knownVersion(const Repository& repo) { return trim(textAt(storedDescription(repo), "version")); }

// A recorded error takes precedence over the stored answer; the next successful check clears it.
Json updateStatusLine(const Repository& repo) {
  const Json error = parseJsonOr(repo.getSetting("update_last_error"), Json());
  if (error.is_object() && !textAt(error, "message").empty()) {
    return Json{{"kind", "error"}, {"at", textAt(error, "at")}, {"text", "не удалось проверить: " + textAt(error, "message")}};
  }
  const std::string checked = repo.getSetting("update_checked_at");
  if (checked.empty()) return Json{{"kind", "never"}, {"text", "ещё не проверялось"}};
  const Json description = storedDescription(repo);
  const std::string version = textAt(description, "version");
  if (!version.empty() && compareVersions(version, currentVersion()) > 0) {
    const std::string minimum = textAt(description, "min_version");
    // A mandatory release is never described as postponed, in line with updateOffer.
    const bool mandatory = !minimum.empty() && compareVersions(currentVersion(), minimum) < 0;
    const bool postponed = !mandatory && repo.getSetting("update_dismissed") == version;
    return Json{{"kind", "newer"}, {"at", checked}, {"text", "есть " + version + (postponed ? " — ты выбрал «Позже»" : "")}};
  }
  return Json{{"kind", "latest"}, {"at", checked}, {"text", "стоит последняя версия"}};
}

}  // namespace velun
