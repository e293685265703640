// Operations of the reminders bell and the "Напоминания" settings tab.
#include "core/app/autostart.hpp"
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/type_rows.hpp"
#include "core/reminders/notify_settings.hpp"
#include "core/reminders/reminder_bell.hpp"
#include "core/reminders/reminders.hpp"

namespace velun {
namespace {

// A reminder of the program in use, still in the bell.
Row bellReminder(const Repository& repo, const std::string& id) {
  const auto row = getReminder(repo, id);
  // The empty result is tested first, so the row is read only when there is one. A missing
  // reminder, a deleted one and one of another program give the same message.
  if (!row || (*row)["deleted"] == 1 || textOf(*row, "profile_id") != repo.profileId()) {
    throw UserError("такого напоминания нет");
  }
  return *row;
}

// After an action in the bell: the schedule follows, the other devices hear soon, the bell redraws.
Json afterBellAction(RpcContext& ctx, const Repository& repo) {
  ctx.app.afterTurn();
  // Built after afterTurn and read from the repository again, so the answer already holds the
  // change and the page can redraw the bell without another call.
  return bellView(repo, repo.now());
}

Json remindersBell(RpcContext& ctx, const Json&) {
  const Repository repo = ctx.app.repo();
  // The same view the bell's actions answer with, so the page can draw a first load and an
  // action's result alike.
  return bellView(repo, repo.now());
}

Json reminderAdd(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string text = trim(textArg(args, "text"));
  // Checked after trimming, so a text of spaces is refused too, and what gets stored is the
  // trimmed text.
  if (text.empty()) throw UserError("Что напомнить — пусто");
  // The form gives a time without a date, so the current moment decides the day: at 14:00, "14:30"
  // means today and "13:30" means tomorrow.
  const TimePoint at = bellFormTime(textArg(args, "time"), repo.now());
  (void)addReminder(repo, {.at = localIsoTime(at),
                           .text = text,
                           .repeat = flagArg(args, "daily", false) ? "daily" : "none",
                           .createdBy = "user"});
  return afterBellAction(ctx, repo);
}

Json reminderAck(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // bellReminder throws before anything is acknowledged if the id is not in this program's bell.
  // Snoozing and cancelling go through the same check.
  ackReminder(repo, textOf(bellReminder(repo, textArg(args, "id")), "id"));
  return afterBellAction(ctx, repo);
}

Json reminderSnooze(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const long long minutes = intArgOr(args, "minutes", 15);
  // Runs before the reminder is looked up and before the cast to int below, which therefore cannot
  // lose digits: 1 and 1440 pass, 0 and 1441 are refused. The message and the table's note repeat
  // these limits, so change them together.
  if (minutes < 1 || minutes > 24 * 60) throw UserError("параметр minutes — от 1 до 1440");
  snoozeReminder(repo, textOf(bellReminder(repo, textArg(args, "id")), "id"), static_cast<int>(minutes));
  return afterBellAction(ctx, repo);
}

Json reminderCancel(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  cancelReminder(repo, textOf(bellReminder(repo, textArg(args, "id")), "id"));
  return afterBellAction(ctx, repo);
}

Json remindersRefresh(RpcContext& ctx, const Json&) {
  // Just asks for a rebuild and answers without waiting for it. saveNotify calls refreshNow
  // instead, because its answer has to show the result.
  ctx.app.reminders().requestRefresh();
  return nullptr;
}

// Takes no arguments of its own, which lets saveAutostart and saveNotify pass theirs along and
// answer with the same view.
Json notifySettings(RpcContext& ctx, const Json&) {
  Json view = notifySettingsView(ctx.app.repo(), ctx.app.state().get("remindersInfo"));
  view["throughPage"] = ctx.platform.notifiesThroughPage();
  // Only a desktop window starts at login; a browser tab has no such switch.
  if (const auto folder = ctx.platform.autostartFolder()) view["autostart"] = autostartEnabled(*folder);
  return view;
}

// «Запускать при входе в систему»: reminders ring only while the diary runs.
Json saveAutostart(RpcContext& ctx, const Json& args) {
  const auto folder = ctx.platform.autostartFolder();
  if (!folder) throw UserError("запуск при входе в систему есть только у окна приложения");
  std::error_code error;
  // On Linux this link leads to the running executable. The overload with an error code does not
  // throw on a failed read, so the failure can be told to the user as a UserError.
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw UserError("не удалось узнать, где лежит программа: " + error.message());
  setAutostart(*folder, boolArg(args, "on"), executable);
  // The view asks autostartEnabled again, so the switch shows what is found in the folder and not
  // what was requested.
  return notifySettings(ctx, args);
}

// The schedule is rebuilt at once, so the summary the tab shows next is the new one.
Json saveNotify(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // Both settings are optional, so the arguments go on whole and an absent one stays absent.
  saveNotifySettings(repo, args);
  (void)ctx.app.reminders().refreshNow();
  return notifySettings(ctx, args);
}

Json testNotification(RpcContext& ctx, const Json& args) {
  // The platform makes the decision; the page merely passes on the browser's answer, and an absent
  // one becomes an empty string. A refusal is not an error here: it reaches sendTestNotification
  // as false, and the status it returns is the answer.
  const bool allowed = ctx.platform.notificationsAllowed(optionalTextArg(args, "permission").value_or(""));
  return Json{{"status", ctx.app.reminders().sendTestNotification(allowed)}};
}

}  // namespace

// `autostart` is optional because notifySettings leaves the key out when the platform has no
// autostart folder; `throughPage` is set each time.
std::vector<RpcShape> reminderShapes() {
  return {
      {"BellRow", "{ id: string; time: string; text: string; tags: Array<{ text: string; hint?: string }>; cancelLabel: string }",
       "A row of the bell; every text is the core's."},
      {"BellView", R"({
        count: number; anyMissed: boolean; label: string; headline: { time: string; text: string } | null
        missedTitle: string; aheadTitle: string; missed: BellRow[]; ahead: BellRow[]
      })"},
      {"NotifySettingsView", R"({
        notifyHere: boolean; deviceName: string; summary: string
        /** The page shows notifications itself (a browser tab): it asks the browser before the test. */
        throughPage: boolean
        /** The diary starts at login; absent where it cannot (a browser tab). */
        autostart?: boolean
      })"},
  };
}

// The four bell actions announce "reminders, sync", in line with afterBellAction, which they all
// end in. Saving the notification settings announces "reminders" alone.
std::vector<RpcOperation> reminderOperations() {
  return {
      {"remindersBell", remindersBell, {}, reads("BellView", "the reminders of the program in use")},
      {"reminderAdd", reminderAdd,
       {arg("time", ArgKind::Text, 10), arg("text", ArgKind::Text), opt("daily", ArgKind::Bool)},
       writes("BellView", "reminders, sync", "`time` \"ЧЧ:ММ\", the next such moment; a blank text is refused")},
      {"reminderAck", reminderAck, {arg("id", ArgKind::Id)}, writes("BellView", "reminders, sync")},
      {"reminderSnooze", reminderSnooze, {arg("id", ArgKind::Id), opt("minutes", ArgKind::Int)},
       writes("BellView", "reminders, sync", "`minutes` 1–1440, none = 15")},
      {"reminderCancel", reminderCancel, {arg("id", ArgKind::Id)}, writes("BellView", "reminders, sync")},
      {"remindersRefresh", remindersRefresh, {}, writes("void", "reminders", "the schedule is rebuilt soon")},
      {"notifySettings", notifySettings, {}, reads("NotifySettingsView")},
      {"saveNotifySettings", saveNotify, {opt("notifyHere", ArgKind::Bool), opt("deviceName", ArgKind::Text, 100)},
       writes("NotifySettingsView", "reminders", "the schedule is rebuilt before the answer")},
      {"saveAutostart", saveAutostart, {arg("on", ArgKind::Bool)},
       writes("NotifySettingsView", "", "only a desktop window; refused with the reason when the file cannot be written")},
      {"testNotification", testNotification, {opt("permission", ArgKind::Text, 20)},
       writes("{ status: string }", "", "`permission` the browser's answer when the page shows notifications itself")},
  };
}

}  // namespace velun
