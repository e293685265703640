/*
 * Answers the page's calls about reports: choosing and viewing them, commenting on a page, saving
 * a snapshot, and editing the definitions behind them. A handler reads the call's JSON arguments,
 * opens a repository where it needs stored data, and hands the real work to the report functions
 * of the assistant. Handlers that change a definition write first, then raise the data revision
 * and then ask for a sync; saving a snapshot asks for the sync alone. The two tables at the end
 * tie each handler to its operation name, its declared arguments and the shape of its answer.
 */
#include <algorithm>
#include <filesystem>
#include <thread>

#include "core/app/downloads.hpp"
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/assistant/report_build.hpp"
#include "core/assistant/report_comment.hpp"
#include "core/assistant/report_editor.hpp"
#include "core/assistant/report_definitions.hpp"
#include "core/assistant/report_view.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/storage/saved_reports.hpp"

namespace velun {
namespace {

// Charts fit the frame the page has: its width less the margins, within what a page can hold.
constexpr double kMinWidth = 320, kMaxWidth = 1060;

// Shared by the page, comment and save handlers, so the same arguments give all three the same
// build. The time and the test flag come from the repository, not from the caller. An absent width
// or comment leaves the default of ReportBuildOptions.
ReportBuildOptions buildOptions(const Repository& repo, const Json& args) {
  ReportBuildOptions options;
  options.now = repo.now();
  options.withTest = repo.testMode();
  // A width out of range is pulled to the nearer end, not refused: 200 becomes 320 and 5000
  // becomes 1060.
  if (hasArg(args, "width")) options.width = std::clamp(numberArg(args, "width"), kMinWidth, kMaxWidth);
  if (hasArg(args, "comment")) {
    const Json& given = objectArg(args, "comment");
    ReportCommentText comment;
    comment.text = textArg(given, "text");
    comment.model = textArg(given, "model");
    // The list may be left out, and an entry that is not a string is skipped without an error.
    for (const Json& number : given.value("unknownNumbers", Json::array())) {
      if (number.is_string()) comment.unknownNumbers.push_back(number.get<std::string>());
    }
    options.comment = std::move(comment);
  }
  return options;
}

// An absent `params` becomes an empty object, so the callers need not tell "no parameters" from
// "none given".
Json paramsOf(const Json& args) { return hasArg(args, "params") ? objectArg(args, "params") : Json::object(); }

// Without a `kind` the overview asks for the "day" report as the chosen one. The repository is not
// const here or in the list below, since both calls may first seed the built-in reports.
Json reportsOverview(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  return reportChoices(repo, optionalTextArg(args, "kind").value_or("day"));
}

Json reportsListOp(RpcContext& ctx, const Json&) {
  Repository repo = ctx.app.repo();
  return reportSettingsList(repo);
}

// A `comment` sent along is put on the page through the build options, so the page can be drawn
// again, say at another width, without this handler asking the model anew.
Json reportPageOp(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  return reportPageView(repo, textArg(args, "code"), paramsOf(args), buildOptions(repo, args));
}

// The page is built once: its data goes to the model, the comment on top of it.
Json reportCommentOp(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  ReportBuildOptions options = buildOptions(repo, args);
  // The shared options would take a `comment` if the caller sent one, though this operation
  // declares none. Dropping it keeps an old comment out of the page that the new one is about to
  // go on.
  options.comment.reset();
  ReportComment comment;
  // The lambda gets the built report by reference. The order inside matters: the model is asked
  // about the report's data first, and only then is the report changed by placing the text.
  // `comment` is declared outside because the status and the answer's fields are made from it
  // afterwards.
  Json page = reportPageView(repo, textArg(args, "code"), paramsOf(args), options, [&](BuiltReport& report) {
    comment = reportComment(repo, report);
    placeComment(report, commentText(comment));
  });
  // Without html the report was not built, so the page goes back as it is: its own `status` says
  // why, and the lines below would replace that reason.
  if (page["html"].is_null()) return page;
  page["status"] = commentStatus(comment);
  // The same fields as the ReportComment shape. The page can send this object back as the
  // `comment` argument of reportPage or reportSave, where everything but `cost` is read.
  page["comment"] = {{"text", comment.text},
                     {"model", comment.model},
                     {"cost", comment.cost},
                     {"unknownNumbers", comment.unknownNumbers}};
  return page;
}

// The file is written before the snapshot is stored, and the sync and the opening come last. The
// arguments are read inside the try as well, so a bad one is answered like a failed write: `error`
// true, a null `path` and the reason in `status`, while the call itself succeeds.
Json reportSaveOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  try {
    const ReportBuildOptions options = buildOptions(repo, args);
    const BuiltReport report = buildReport(repo, textArg(args, "code"), paramsOf(args), options);
    // The path returned here, not one put together from the title, is what gets opened and what
    // the answer reports.
    const std::filesystem::path path = saveReportFile(reportFileName(report.title), report.html);
    // Stays null in the snapshot when the report is saved without a comment. Otherwise it holds
    // the model and the unknown numbers, under the key `unknown` and not `unknownNumbers` as in
    // the page's answer.
    Json comment = nullptr;
    if (options.comment) comment = {{"model", options.comment->model}, {"unknown", options.comment->unknownNumbers}};
    saveReport(repo, {report.code, report.from, report.to, report.html, {{"params", report.labels}, {"comment", comment}}});
    // No screen shows the snapshots, so no view is asked to read again; the other devices get it.
    ctx.app.syncSoon();
    // Launching the system's program can take seconds (or hang on a missing one): the save is answered
    // at once, and a file that does not open changes nothing.
    std::thread([platform = &ctx.platform, path] {
      // An exception that leaves a thread's function ends the whole process, so everything is
      // caught. The thread has its own copy of the path and the platform's address instead of
      // references to this call's locals, because it can still be running after the call has
      // returned.
      try {
        platform->openPath(path);
      } catch (...) {
      }
    }).detach();
    return {{"status", "Сохранено: " + path.string()}, {"error", false}, {"path", path.string()}};
  } catch (const std::exception& error) {
    return {{"status", std::string("Не сохранилось: ") + error.what()}, {"error", true}, {"path", nullptr}};
  }
}

// Json and OrderedJson are separate types. Going through text rebuilds the whole form, nested
// lists included, as the type the editor functions take.
OrderedJson formArg(const Json& args) { return parseOrderedJson(objectArg(args, "form").dump()); }

Json reportEditorOp(RpcContext& ctx, const Json& args) { return reportEditorView(ctx.app.repo(), textArg(args, "code")); }

Json reportEditorCheck(RpcContext& ctx, const Json& args) {
  return checkReportForm(ctx.app.repo(), textArg(args, "code"), formArg(args));
}

// Works on the given text alone, so it needs no repository and no report code: a text that was
// never stored can be parsed too.
Json reportEditorParse(RpcContext&, const Json& args) { return reportFormOfText(textArg(args, "text")); }

// If saveReportForm throws, neither the revision nor the sync is touched, so no screen reads again
// for a change that did not happen. The three handlers below keep the same order.
Json reportEditorSave(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string code = textArg(args, "code");
  const std::string status = saveReportForm(repo, code, formArg(args), optionalTextArg(args, "reason").value_or(""));
  ctx.app.bumpDataRev();
  ctx.app.syncSoon();
  return {{"status", status}, {"code", code}};
}

Json reportEditorSaveAs(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string code = textArg(args, "newCode");
  const std::string status = saveReportFormAs(repo, code, formArg(args));
  ctx.app.bumpDataRev();
  ctx.app.syncSoon();
  // The caller sends the code without its prefix. For " weekly " the answer is `report:weekly`,
  // which the page can pass as `code` to the other operations, so it must stay equal to the code
  // the new report is stored under.
  return {{"status", status}, {"code", std::string(kReportPrefix) + trim(code)}};
}

// Going back adds a revision with the old text, so the return is itself a step in the history.
Json reportEditorRevert(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string status = returnReportRevision(repo, textArg(args, "code"), textArg(args, "revision"));
  ctx.app.bumpDataRev();
  ctx.app.syncSoon();
  return {{"status", status}};
}

// The null answer is what the `void` shape accepts.
Json reportEditorDelete(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  deleteReport(repo, textArg(args, "code"));
  ctx.app.bumpDataRev();
  ctx.app.syncSoon();
  return nullptr;
}

}  // namespace

// The names given here are the ones the operations and the other shapes use in their texts.
// Parsing a text does not reveal a misspelt name, so a rename has to be made in each text that
// mentions it.
std::vector<RpcShape> reportShapes() {
  return {
      {"ReportChoice", "{ code: string; label: string; params: Array<{ name: string; kind: string }> }"},
      {"ReportsOverview", "{ reports: ReportChoice[]; chosen: string | null }"},
      {"ReportControl", R"({
        name: string; kind: 'date' | 'item' | 'number' | 'text' | string; label: string; value: string | null
        /** A day: how it reads and the days around it (`next` is null on today). */
        text?: string
        prev?: string | null
        next?: string | null
        /** An item: the names of its type and the first option's text. */
        placeholder?: string
        options?: Array<{ id: string; name: string }>
        numeric?: boolean
      })"},
      {"ReportComment", "{ text: string; model: string; cost: number; unknownNumbers: string[] }"},
      {"ReportPage", R"({
        code: string; title: string | null; html: string | null; status: string; error: boolean; controls: ReportControl[]
        comment?: ReportComment
      })"},
      {"ReportParams", "Record<string, string | null>"},
      {"ReportArgs", "{ code: string; params: ReportParams; width: number; comment?: ReportComment | null }"},
      {"SavedReport", "{ status: string; error: boolean; path: string | null }"},
      {"ReportListRow", "{ code: string; label: string; kind: string; broken: boolean; revisions: string; description: string }"},
      // The form keeps the keys it does not show, which the notation cannot say: the page owns its type.
      {"ReportForm", R"({
        name: string; title: string; description: string; prompt: string
        params: Array<{ name: string; kind: string; label: string; type: string; default: string; extra: unknown }>
        windows: { startBefore: number | string; mealGap: number | string; peakAfter: number | string }
        points: Array<{ label: string; min: number | string | null; tol: number | string | null; extra: unknown }>
        factors: Array<{ code: string; name: string; background: boolean }>
        blocks: Array<{ kind: string; title: string; sql: string; chart: string; x: string; y: string; md: string; extra: unknown }>
      })", "", "../assistant/reportForm"},
      {"FormCheck", "{ errors: string[]; json: string; changed: boolean }"},
      {"ReportRevision", "{ id: string; when: string; author: string; reason: string; current: boolean; broken: boolean }"},
      {"ReportEditorView", R"({
        code: string; text: string; errors: string[]; status: string; form: ReportForm | null; check: FormCheck | null
        revisions: ReportRevision[]; history: string; deleteQuestion: string
      })"},
  };
}

// The argument names must match the strings the handlers read. Declarations used by several
// operations are made once, so `code` or `params` has the same limits wherever it appears.
std::vector<RpcOperation> reportOperations() {
  const ArgDecl code = arg("code", ArgKind::Text, 200);
  const ArgDecl params = opt("params", ArgKind::Object, 2000).as("ReportParams");
  const ArgDecl width = opt("width", ArgKind::Number);
  const ArgDecl comment = opt("comment", ArgKind::Object).as("ReportComment");
  const ArgDecl form = arg("form", ArgKind::Object).as("ReportForm");
  // The second text of `writes` tells what the handler touches, and must follow its body:
  // "dataRev, sync" where both calls are made, "sync" for the snapshot, nothing for the comment.
  return {
      {"reportsOverview", reportsOverview, {opt("kind", ArgKind::Text, 200)},
       reads("ReportsOverview", "seeds the built-ins; `chosen` is `report:{kind}` when it exists, else the first")},
      {"reportsList", reportsListOp, {}, reads("{ reports: ReportListRow[]; hint: string }", "seeds the built-ins")},
      {"reportPage", reportPageOp, {code, params, width, comment},
       reads("ReportPage", "`html` null when it could not be built (`status` says why; \"Выбери: …\" with `error` false); "
                           "`comment` goes on top of the page")},
      {"reportComment", reportCommentOp, {code, params, width},
       writes("ReportPage", "", "asks `ai_model` for a comment on the report's data, then the page with it on top")},
      {"reportSave", reportSaveOp, {code, params, width, comment},
       writes("SavedReport", "sync", "writes \"{title}.html\" into Downloads, stores the snapshot, opens the file; "
                                     "a failure comes as `error` with the reason in `status`")},
      {"reportEditor", reportEditorOp, {code}, reads("ReportEditorView", "`form` null for a definition with errors")},
      {"reportEditorCheck", reportEditorCheck, {code, form},
       reads("FormCheck", "the definition the form stands for, against the stored one")},
      {"reportEditorParse", reportEditorParse, {arg("text", ArgKind::Text)},
       reads("{ errors: string[]; form: ReportForm | null }", "`form` null while there are errors")},
      {"reportEditorSave", reportEditorSave, {code, form, opt("reason", ArgKind::Text, 2000)},
       writes("{ status: string; code: string }", "dataRev, sync", "a new revision by the person; refused with errors or without changes")},
      {"reportEditorSaveAs", reportEditorSaveAs, {form, arg("newCode", ArgKind::Text, 200)},
       writes("{ status: string; code: string }", "dataRev, sync", "`report:{newCode}` as a new report; refused for a taken or non-Latin code")},
      {"reportEditorRevert", reportEditorRevert, {code, arg("revision", ArgKind::Id)},
       writes("{ status: string }", "dataRev, sync", "the revision's text as a new revision")},
      {"reportEditorDelete", reportEditorDelete, {code}, writes("void", "dataRev, sync", "revisions stay")},
  };
}

}  // namespace velun
