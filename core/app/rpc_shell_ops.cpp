/*
 * Answers the page's calls about the application as a whole: its state and program, test mode,
 * writing a report file, opening links and files, and the place where the window was left. The
 * handlers pass their arguments on to the application, the platform or the page-place functions.
 * Those that have the platform open something check the argument first and throw a UserError
 * instead of opening it.
 */
#include "core/app/downloads.hpp"
#include "core/app/page_place.hpp"
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"

namespace velun {
namespace {

Json appState(RpcContext& ctx, const Json&) { return ctx.app.state().snapshot(); }

Json switchProgram(RpcContext& ctx, const Json& args) {
  ctx.app.switchProgram(textArg(args, "id"));
  return nullptr;
}

// The answer holds the mode that setTestModeUi returned, not the one asked for, so the page should
// follow the answer.
Json setTestMode(RpcContext& ctx, const Json& args) {
  return Json{{"testMode", ctx.app.setTestModeUi(boolArg(args, "on"))}};
}

// The page brings the html itself. Unlike reportSave, this stores no snapshot and asks for no
// sync.
Json saveReportOp(RpcContext&, const Json& args) {
  return Json{{"path", saveReportFile(textArg(args, "name"), textArg(args, "html")).string()}};
}

Json openUrl(RpcContext& ctx, const Json& args) {
  const std::string url = textArg(args, "url");
  if (!isAllowedExternalUrl(url)) throw UserError("такие ссылки не открываются: " + url);
  ctx.platform.openUrl(url);
  return nullptr;
}

Json openPath(RpcContext& ctx, const Json& args) {
  const std::filesystem::path path = textArg(args, "path");
  // Opening a file can start a program, so the check has to come before the platform call. Files
  // written by saveReport lie in Downloads, so the path it returns can be passed here.
  if (!isInDownloads(path)) throw UserError("открываются только файлы из папки «Загрузки»");
  ctx.platform.openPath(path);
  return nullptr;
}

// The page's main screen is up: the desktop shell and its smoke test wait for this.
Json pageReady(RpcContext& ctx, const Json&) {
  ctx.app.state().publish({"page-ready", Json::object()});
  return nullptr;
}

Json pagePlaceOp(RpcContext& ctx, const Json&) { return pagePlace(ctx.app.repo()); }

// The arguments go on as a whole, so savePagePlace can see which of the three optional fields were
// sent.
Json savePagePlaceOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  return savePagePlace(repo, args);
}

Json pageZoomOp(RpcContext& ctx, const Json& args) {
  const long long step = intArg(args, "step");
  // Checked while still a long long: cut to a 32-bit int, 4294967297 would become 1 and pass for a
  // step. The argument is a direction, not a percentage, and 0 returns to 100 %.
  if (step < -1 || step > 1) throw UserError("параметр step — -1, 0 или 1");
  Repository repo = ctx.app.repo();
  return stepPageZoom(repo, static_cast<int>(step));
}

}  // namespace

std::vector<RpcShape> shellShapes() {
  return {
      // The page keeps a mirror of the state with fields of its own, so it owns the type.
      {"CoreState", R"({
        ready: boolean; error: string; version: string; profile: Record<string, unknown> | null
        profiles: Record<string, unknown>[]; types: Record<string, unknown>[]; testMode: boolean; dataRev: number
        epoch: number; syncStatus: unknown; apiStatus: unknown; remindersInfo: unknown; aiBusy: boolean; queue: unknown
        aiMode: 'now' | 'later'; started: unknown[]; update: unknown; connRev: number; voiceInput: boolean
      })", "", "../lib/types"},
      {"PagePlace", "{ view: string; journalPeriod: string; journalGroup: string; zoom: number }",
       "Where the window was left: the section, the journal's period and filter, the text scale in %."},
  };
}

// An empty second text in `writes`, as for openUrl, marks an action that announces no change of
// state, epoch, data revision or sync.
std::vector<RpcOperation> shellOperations() {
  return {
      {"appState", appState, {}, reads("CoreState", "the whole application state (below)")},
      {"switchProgram", switchProgram, {arg("id", ArgKind::Id)}, writes("void", "state, epoch")},
      {"setTestMode", setTestMode, {arg("on", ArgKind::Bool)}, writes("{ testMode: boolean }", "state")},
      // A report page holds its charts as SVG; a year of them stays far below this.
      {"saveReport", saveReportOp, {arg("name", ArgKind::Text, 200), arg("html", ArgKind::Text, 8'000'000)},
       writes("{ path: string }", "", "into Downloads")},
      {"openUrl", openUrl, {arg("url", ArgKind::Text, 8000)}, writes("void", "", "http, https, mailto, tel only")},
      {"openPath", openPath, {arg("path", ArgKind::Text, 4000)}, writes("void", "", "only below the Downloads folder")},
      {"pageReady", pageReady, {},
       writes("void", "", "the page's main screen is up (the desktop shell and its smoke test wait for it)")},
      {"pagePlace", pagePlaceOp, {},
       reads("PagePlace", "where the window was left on this device (device-local settings `page_view`, "
                          "`journal_period`, `journal_group`, `page_zoom`)")},
      {"savePagePlace", savePagePlaceOp,
       {opt("view", ArgKind::Text, 40), opt("journalPeriod", ArgKind::Text, 40), opt("journalGroup", ArgKind::Text, 400)},
       writes("PagePlace", "", "an unknown section (the report included) or period is refused and nothing stored")},
      {"pageZoom", pageZoomOp, {arg("step", ArgKind::Int).as("-1 | 0 | 1")},
       writes("PagePlace", "", "the text scale steps through 80, 90, 100, 110, 125, 150, 175, 200 %, 0 is 100 %")},
  };
}

}  // namespace velun
