// Operations of the "Синхронизация" settings tab: the screen's data, the server field and the actions.
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/storage/settings_keys.hpp"
#include "core/sync/pairing_qr.hpp"
#include "core/sync/sync_texts.hpp"

namespace velun {
namespace {

constexpr size_t kAddressChars = 2000;
// A link names its relay as well as carrying the group key, so it gets more room than an address
// alone.
constexpr size_t kLinkChars = 4000;

// The screen as it is now; the link (it carries the group key) leaves the core only here.
Json syncScreen(RpcContext& ctx) {
  const Repository repo = ctx.app.repo();
  const bool enabled = SyncEngine::enabled(repo);
  // Trimmed before the emptiness test, so a stored value of nothing but spaces shows the default
  // address, the same as no value.
  const std::string stored = trim(repo.getSetting("sync_server"));
  Json screen{{"server", stored.empty() ? std::string(settingDefault("sync_server")) : stored},
              {"defaultServer", settingDefault("sync_server")},
              {"enabled", enabled},
              {"status", syncStatusText(ctx.app.state().get("syncStatus"))},
              {"message", ctx.app.state().get("syncMsg")}};
  // While sync is off, `link` and `qr` are absent rather than null, which is why the screen's
  // shape marks them optional.
  if (enabled) {
    const std::string link = SyncEngine::link(repo);
    screen["link"] = link;
    screen["qr"] = qrSvg(link);
  }
  return screen;
}

// Every action the same way: the message is cleared, the action runs, its success or its error becomes
// the message (kept in the state for the next time the tab opens), and the screen comes back.
template <typename Action>
Json runAction(RpcContext& ctx, Action&& action) {
  // Cleared before the action starts, so the result of the previous action does not stand on the
  // tab while a slow one runs.
  ctx.app.state().update({{"syncMsg", nullptr}});
  Json message;
  try {
    // The action runs while this value is being built. If it throws, nothing is assigned and the
    // handler below fills the message, so exactly one of the two forms is stored.
    message = Json{{"ok", true}, {"text", action()}};
  } catch (const std::exception& error) {
    message = Json{{"ok", false}, {"text", std::string(error.what())}};
  }
  // Stored data can change only through an action that went through, so a failed one leaves the
  // screens as they are.
  if (message["ok"] == true) ctx.app.refreshFromStore();
  // This has to come before `syncScreen`, which reads `syncMsg` back from the state; in the other
  // order the returned screen would carry the null set at the start.
  ctx.app.state().update({{"syncMsg", message}});
  return syncScreen(ctx);
}

// Turns an outcome into the stored status, stamped with the repository's clock in local time. The
// actions call it before they return their text, so the screen built at the end of `runAction`
// already shows the new status.
void keepStatus(RpcContext& ctx, const Repository& repo, const SyncOutcome& outcome) {
  ctx.app.state().update({{"syncStatus", syncStatusOf(outcome, localIsoTime(repo.now()))}});
}

Json syncSettings(RpcContext& ctx, const Json&) { return syncScreen(ctx); }

Json saveSyncServer(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // Thrown outside `runAction`, so the refusal is the call's own error and the stored message of
  // the last action stays untouched.
  if (SyncEngine::enabled(repo)) throw UserError("синхронизация включена: адрес меняется через «Сменить»");
  // A blank address is accepted: it is stored as '' and the screen then shows the default.
  repo.setSetting("sync_server", trim(textArg(args, "server")));
  return syncScreen(ctx);
}

Json syncCreate(RpcContext& ctx, const Json& args) {
  // Capturing by reference is enough because `runAction` calls the lambda before it returns.
  // Arguments are read inside it, so a bad one also ends up as the tab's message.
  return runAction(ctx, [&] {
    Repository repo = ctx.app.repo();
    const SyncOutcome outcome = ctx.app.sync().engine().createGroup(repo, textArg(args, "server"));
    // Reached only when the group was created; after a throw the earlier status stays.
    keepStatus(ctx, repo, outcome);
    return createdText(outcome);
  });
}

// The link's own server: the field always holds some address (the default when none was stored), and
// passing it would send a device with a link to a self-hosted relay elsewhere.
Json syncJoin(RpcContext& ctx, const Json& args) {
  return runAction(ctx, [&] {
    Repository repo = ctx.app.repo();
    const SyncOutcome outcome = ctx.app.sync().engine().joinGroup(repo, textArg(args, "link"));
    keepStatus(ctx, repo, outcome);
    return joinedText(outcome);
  });
}

Json syncSwitch(RpcContext& ctx, const Json& args) {
  return runAction(ctx, [&] {
    Repository repo = ctx.app.repo();
    const Json result = ctx.app.sync().engine().switchServer(repo, textArg(args, "server"));
    // When the result says `same`, no outcome is recorded and the earlier status stands; only the
    // message text is made from the result.
    if (result.value("same", false) != true) {
      // The fields are filled by position, so this order must match the members of `SyncOutcome`.
      // Absent counts become 0: a result with `sent` 3 and `received` 5 alone gives 3, 5, 0 and a
      // null first failure.
      SyncOutcome outcome{result.value("sent", 0), result.value("received", 0), result.value("failed", 0),
                          result.value("failedFirst", Json())};
      keepStatus(ctx, repo, outcome);
    }
    return movedText(result);
  });
}

Json syncRun(RpcContext& ctx, const Json&) {
  return runAction(ctx, [&] {
    // Joins a run already under way instead of starting a second one. The scheduler puts the
    // status into the state itself, so `keepStatus` is not called here.
    const Json status = ctx.app.sync().runNow();
    if (!status.is_object()) throw UserError("синхронизация не настроена");
    // A failed round comes back as a status, not as an exception. Throwing its text makes
    // `runAction` record it with `ok` false and skip the refresh.
    if (status.value("ok", false) != true) throw UserError(syncStatusText(status));
    return syncStatusText(status);
  });
}

Json syncLeave(RpcContext& ctx, const Json&) {
  return runAction(ctx, [&] {
    Repository repo = ctx.app.repo();
    ctx.app.sync().engine().leave(repo);
    // The last round belonged to the group just left, so its status is dropped. If leaving throws,
    // this is not reached and the status stays.
    ctx.app.state().update({{"syncStatus", nullptr}});
    return std::string("Синхронизация на этом устройстве отключена. Данные остались.");
  });
}

}  // namespace

std::vector<RpcShape> syncShapes() {
  return {
      {"SyncMessage", "{ ok: boolean; text: string }",
       "The result of the last action on the tab, kept by the core across tab switches."},
      {"SyncScreen", R"({
        server: string; defaultServer: string; enabled: boolean
        /** The status card's line. */
        status: string
        message: SyncMessage | null
        /** Only while sync is on: the pairing link (it carries the key) and its QR code as SVG markup. */
        link?: string
        qr?: string
      })", "The \"Синхронизация\" tab as the core gives it; every text is the core's."},
  };
}

std::vector<RpcOperation> syncOperations() {
  // `saveSyncServer` names no effect because it writes a setting and leaves the shared state
  // alone; the other writes go through `runAction`, which updates the state.
  return {
      {"syncSettings", syncSettings, {}, reads("SyncScreen")},
      {"saveSyncServer", saveSyncServer, {arg("server", ArgKind::Text, kAddressChars)},
       writes("SyncScreen", "", "refused while sync is on (the address changes through `syncSwitch`)")},
      {"syncCreate", syncCreate, {arg("server", ArgKind::Text, kAddressChars)},
       writes("SyncScreen", "state", "a new group on that relay; the action's success or error comes as `message`")},
      {"syncJoin", syncJoin, {arg("link", ArgKind::Text, kLinkChars)},
       writes("SyncScreen", "state", "joins on the link's own relay; as `syncCreate`")},
      {"syncSwitch", syncSwitch, {arg("server", ArgKind::Text, kAddressChars)},
       writes("SyncScreen", "state", "moves the group to another relay; as `syncCreate`")},
      {"syncRun", syncRun, {}, writes("SyncScreen", "state", "a round now; as `syncCreate`")},
      {"syncLeave", syncLeave, {}, writes("SyncScreen", "state", "this device stops syncing, its data stays")},
  };
}

}  // namespace velun
