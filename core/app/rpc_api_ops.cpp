/*
 * Serves the settings tab of the local API: shows the settings, saves them, reveals the key and
 * replaces it. Three of the four operations answer with the view built by settingsView, which
 * reads the stored settings and the server status from the application state. The masked view
 * carries no key; only the apiKey operation returns it. Changes are stored before apply() is
 * called, since it gets no arguments and could not learn them from the call. The shape and
 * operation lists at the end tell the page about types and arguments.
 */
#include "core/app/api_service.hpp"
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/common/text.hpp"

namespace velun {
namespace {

constexpr const char* kNetworkWarning =
    "Любое устройство в твоей сети, у которого есть ключ, прочитает твои медданные. Включай только на время и только "
    "в доверенной сети.";

// The key is made on the first look, without starting anything: the server needs it once switched on.
std::string ensureKey(Repository& repo) {
  // Every later call finds the stored key, so looking at the settings again does not change it.
  std::string key = repo.getSetting("api_token");
  if (key.empty()) {
    key = ApiService::newKey();
    repo.setSetting("api_token", key);
  }
  return key;
}

// `typed_port`: a port the save refused, shown back in its field with the reason beside it.
Json settingsView(RpcContext& ctx, const std::optional<std::string>& typed_port = std::nullopt) {
  Repository repo = ctx.app.repo();
  (void)ensureKey(repo);
  // Any stored value but "1", a missing one included, reads as off.
  const bool network = repo.getSetting("api_network") == "1";
  const std::string port = typed_port.value_or(repo.getSetting("api_port", "8765"));
  Json status = ctx.app.state().get("apiStatus");
  if (!status.is_object()) status = Json{{"text", "выключен"}};
  Json view = {{"enabled", repo.getSetting("api_enabled") == "1"},
               {"port", port},
               {"portError", apiPortOf(port) ? Json() : Json(kApiPortRefusal)},
               {"network", network},
               {"status", status},
               {"warning", network ? Json(kNetworkWarning) : Json()},
               {"curl", nullptr}};
  std::string dots;
  // The count is fixed, so the mask does not tell the key's length.
  for (int n = 0; n < 24; ++n) dots += "•";  // stands for the key, never shows it
  view["keyMasked"] = std::move(dots);
  if (status.value("ok", false)) {
    // The port comes from the running server, not from the field. If a refused port is typed while
    // the server runs on 8765, the field shows the typed text and the curl line still ends in
    // :8765/api/v1.
    const int running = ctx.app.api().port();
    view["curl"] = "curl -H \"Authorization: Bearer <ключ>\" http://" + std::string(network ? "IP-устройства" : "127.0.0.1") +
                   ":" + std::to_string(running) + "/api/v1";
  }
  return view;
}

Json apiSettings(RpcContext& ctx, const Json&) { return settingsView(ctx); }

Json saveApiSettings(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // A port that cannot be listened on changes nothing, the switches beside it included.
  const std::string port = trim(textArg(args, "port"));
  // Returns before the first write, so the view shows the stored switches, not the ones just sent,
  // together with the typed port and its refusal.
  if (!apiPortOf(port)) return settingsView(ctx, port);
  // Off is passed as no value instead of "0", which the view reads back as off.
  repo.setSetting("api_enabled", boolArg(args, "enabled") ? std::optional<std::string_view>("1") : std::nullopt);
  repo.setSetting("api_network", boolArg(args, "network") ? std::optional<std::string_view>("1") : std::nullopt);
  repo.setSetting("api_port", port);
  (void)ensureKey(repo);
  (void)ctx.app.api().apply();
  // Built after apply(), so a status that call has already put into the state is the one shown.
  return settingsView(ctx);
}

// The key itself, only for the person's "Показать" and "Копировать".
Json apiKey(RpcContext& ctx, const Json&) {
  Repository repo = ctx.app.repo();
  return Json{{"key", ensureKey(repo)}};
}

Json newApiKey(RpcContext& ctx, const Json&) {
  Repository repo = ctx.app.repo();
  // The old key is overwritten at once and not kept, so programs that use it need the new one.
  repo.setSetting("api_token", ApiService::newKey());
  (void)ctx.app.api().apply();
  return settingsView(ctx);
}

}  // namespace

// The text repeats by hand the keys that settingsView fills, so a field added or renamed there
// must change here too.
std::vector<RpcShape> apiSettingsShapes() {
  return {
      {"ApiSettingsView", R"({
        enabled: boolean; port: string
        /** Why the port in the field cannot be listened on; nothing was saved then. */
        portError: string | null
        network: boolean; keyMasked: string; status: { ok?: boolean; error?: boolean; text: string }
        warning: string | null; curl: string | null
      })"},
  };
}

// Declared arguments are checked before a handler runs: a port text over 20 characters is refused
// there and does not reach the port check with its message in the field.
std::vector<RpcOperation> apiSettingsOperations() {
  return {
      {"apiSettings", apiSettings, {},
       reads("ApiSettingsView", "makes the key on the first look (stored sealed); `curl` only while the server runs, "
                                "with \"<ключ>\" in place of the key")},
      {"saveApiSettings", saveApiSettings,
       {arg("enabled", ArgKind::Bool), arg("network", ArgKind::Bool), arg("port", ArgKind::Text, 20)},
       writes("ApiSettingsView", "apiStatus", "saves the three settings, starts or stops the server, then `apiSettings`")},
      {"apiKey", apiKey, {}, reads("{ key: string }", "only for \"Показать\" and \"Копировать\"")},
      {"newApiKey", newApiKey, {},
       writes("ApiSettingsView", "apiStatus", "a new key (24 random bytes, 48 hex digits), the server restarted with it")},
  };
}

}  // namespace velun
