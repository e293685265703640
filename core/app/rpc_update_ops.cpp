// Operations of the update banner and the "О приложении" tab.
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/common/time.hpp"
#include "core/update/update_check.hpp"

namespace velun {
namespace {

// "16.12 18:05" for a stored time; '' when it is not one.
std::string shortStamp(const std::string& text) {
  const auto at = parseIsoTime(text);
  return at ? dayMonth(*at) + " " + clockTime(*at) : "";
}

// The page came back into view or focus: a check from the cache, and the device report when visible.
Json updateCheckPage(RpcContext& ctx, const Json& args) {
  // The first argument says this is not the start of the program. Errors of this check are kept by
  // the service rather than thrown, so the page gets no failure merely for coming back into view.
  return ctx.app.updates().checkNow(false, flagArg(args, "report", false));
}

Json updateDismiss(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The setting holds one version, so a later dismissal replaces the earlier. It is written before
  // the banner is cleared: if the write fails, the offer stays in view.
  repo.setSetting("update_dismissed", textArg(args, "version"));
  ctx.app.state().update({{"update", nullptr}});
  return nullptr;
}

// This device's report is made before the list is read, so the tab shows the version running now
// and not the one from an earlier start.
Json aboutInfo(RpcContext& ctx, const Json&) {
  Repository repo = ctx.app.repo();
  (void)reportDeviceVersion(repo);
  const Json status = updateStatusLine(repo);
  const std::string when = shortStamp(status.value("at", std::string()));
  // A diary that never heard from the site has no newest version: the tab still shows the rest.
  const std::string newest = knownVersion(repo);
  const Json reported = deviceVersions(repo);
  Json devices = Json::array();
  for (const Json& device : reported) {
    // Each entry needs `version`, `at` and `label` as strings; `get` throws on another type, and
    // the whole tab would then fail.
    const std::string version = device["version"].get<std::string>();
    std::string tail;
    // Shown only when the known version is later than the device's. With 1.4.0 known, a device on
    // 1.3.2 gets " · есть 1.4.0" and one on 1.4.0 gets nothing.
    if (!newest.empty() && compareVersions(newest, version) > 0) tail += " · есть " + newest;
    if (const std::string at = shortStamp(device["at"].get<std::string>()); !at.empty()) tail += " · " + at;
    // The three parts are made to be read in a row, separators included: "Ноутбук (это) — ",
    // "1.3.2", " · есть 1.4.0 · 16.12 18:05".
    devices.push_back({{"label", device["label"].get<std::string>() + (device["me"] == true ? " (это)" : "") + " — "},
                       {"version", version},
                       {"tail", tail}});
  }
  // A list of this device alone would repeat the version shown above it. One entry still counts
  // when it belongs to another device; no entries give false.
  const bool others = reported.size() > 1 || (reported.size() == 1 && reported[0]["me"] != true);
  // The time brings its own leading space, so the line reads well both ways: "Последняя проверка
  // 16.12 18:05: …." with a time and "Последняя проверка: …." without one.
  return Json{{"version", currentVersion()},
              {"label", deviceLabel()},
              {"lastCheck", "Последняя проверка" + (when.empty() ? "" : " " + when) + ": " +
                                status.value("text", std::string()) + "."},
              {"devices", others ? devices : Json::array()}};
}

// The button: forced, its failure shown beside it.
Json updateCheckForce(RpcContext& ctx, const Json&) {
  // A failed check throws here and leaves as the call's error. A null offer below therefore means
  // that the check worked and found nothing newer.
  const Json offer = ctx.app.updates().forceCheck();
  const std::string text = offer.is_object() ? "Есть версия " + offer.value("version", std::string()) : "Стоит последняя версия";
  return Json{{"offer", offer}, {"text", text}};
}

}  // namespace

std::vector<RpcShape> updateShapes() {
  return {
      {"UpdateOffer", R"({
        version: string; current: string; url: string; sha256: string; notes: string; mandatory: boolean
        /** The site the check asked, named when there is no download address. */
        site: string
      })", "What the banner shows; `url` is '' when the release has no download for this computer."},
      {"AboutInfo", "{ version: string; label: string; lastCheck: string; devices: Array<{ label: string; version: string; tail: string }> }"},
  };
}

std::vector<RpcOperation> updateOperations() {
  return {
      {"updateCheckPage", updateCheckPage, {opt("report", ArgKind::Bool)},
       writes("UpdateOffer | null", "state",
              "the page came back into view or focus: a check from the cache, `report` adds the device's version; "
              "null when there is no newer version or the check failed")},
      {"updateDismiss", updateDismiss, {arg("version", ArgKind::Text, 100)},
       writes("void", "state", "\"Позже\": that version is not offered again")},
      {"aboutInfo", aboutInfo, {},
       reads("AboutInfo", "records this device's version first; `devices` empty while this is the only one")},
      {"updateCheckForce", updateCheckForce, {},
       writes("{ offer: UpdateOffer | null; text: string }", "state",
              "asks the site past the cache; fails with the reason, shown beside the button")},
  };
}

}  // namespace velun
