// Operations of the journal screen and the quick buttons: the period view, records entered, corrected
// and deleted by hand, buttons made from records, the button editor, pressing a button and undoing it.
#include <algorithm>

#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/charts/journal_chart_view.hpp"
#include "core/common/ids.hpp"
#include "core/common/time.hpp"
#include "core/journal/event_input.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/journal_period.hpp"
#include "core/journal/journal_view.hpp"
#include "core/journal/quick_settings.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

// The anchor day the page holds ("2025-03-05"); none means today.
TimePoint anchorArg(const Json& args, TimePoint now) {
  const auto text = optionalTextArg(args, "anchor");
  if (!text || text->empty()) return startOfLocalDay(now);
  auto day = parseIsoTime(*text);
  if (!day) throw UserError("не понял день «" + *text + "»");
  return startOfLocalDay(*day);
}

// Records written or taken back may settle or reopen what the reminders wait for.
void refreshReminders(AppCore& app) {
  if (app.hooks().refreshReminders) app.hooks().refreshReminders(app);
}

// Journal view --------------------------------------------------------------------------------

// The period, anchor, filter and test switch the view and its charts share.
JournalQuery periodArgs(const Json& args, TimePoint now) {
  JournalQuery query;
  query.period = optionalTextArg(args, "period").value_or("day");
  query.anchor = anchorArg(args, now);
  query.group = optionalTextArg(args, "group").value_or("");
  query.showTest = flagArg(args, "showTest", false);
  return query;
}

Json journal(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  const TimePoint now = repo.now();
  JournalQuery query = periodArgs(args, now);
  query.newestFirst = flagArg(args, "newestFirst", true);
  query.rowsOffset = static_cast<size_t>(std::max<long long>(0, intArgOr(args, "offset", 0)));
  query.rowsLimit = static_cast<size_t>(std::max<long long>(0, intArgOr(args, "limit", 0)));
  return journalView(repo, query, now);
}

// The charts of the same period and filter, drawn for the width the page has for them.
Json journalChartsOp(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  const TimePoint now = repo.now();
  const JournalQuery query = periodArgs(args, now);
  const double width = args.contains("width") ? numberArg(args, "width") : 600;
  if (!(width >= 0 && width <= 10000)) throw UserError("параметр width — ширина в точках, от 0 до 10000");
  return journalChartsView(repo, query, width, now);
}

Json journalStep(RpcContext& ctx, const Json& args) {
  const TimePoint now = ctx.app.repo().now();
  const long long direction = intArg(args, "direction");
  if (direction != 1 && direction != -1) throw UserError("параметр direction — 1 или -1");
  const TimePoint anchor = stepAnchor(optionalTextArg(args, "period").value_or("day"), anchorArg(args, now),
                                      static_cast<int>(direction), now);
  return Json{{"anchor", localDate(anchor)}};
}

// Records by hand -----------------------------------------------------------------------------

Json journalForm(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  Json form = {{"types", recordEntryTypes(repo)}, {"record", nullptr}};
  if (const auto id = optionalTextArg(args, "id")) {
    auto record = findEventByPrefix(repo, *id);
    auto type = record ? loadType(repo, textOf(*record, "type_id")) : std::nullopt;
    if (!record || !type) throw UserError("записи [" + shortId(*id) + "] нет");
    form["record"] = recordEntryValues(*record, *type);
    form["record"]["id"] = (*record)["id"];
    form["record"]["typeName"] = (*type)["name"];
  }
  return form;
}

// An implausible main value is asked about first; the page sends the record again, confirmed.
Json addJournalRecord(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  if (!flagArg(args, "confirmed", false)) {
    if (std::string question = implausibleEntry(repo, objectArg(args, "record")); !question.empty()) {
      return Json{{"confirm", question}};
    }
  }
  const std::string id = addRecordByHand(repo, objectArg(args, "record"));
  ctx.app.bumpDataRev();
  refreshReminders(ctx.app);
  return Json{{"id", id}, {"landed", landedNote(repo, id)}};
}

Json correctJournalRecord(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  if (!flagArg(args, "confirmed", false)) {
    const auto old = findEventByPrefix(repo, textArg(args, "id"));
    if (std::string question = old ? implausibleEntry(repo, objectArg(args, "record"), old) : std::string();
        !question.empty()) {
      return Json{{"confirm", question}};
    }
  }
  const std::string id = correctRecordByHand(repo, textArg(args, "id"), objectArg(args, "record"));
  ctx.app.bumpDataRev();
  refreshReminders(ctx.app);
  return Json{{"id", id}, {"landed", landedNote(repo, id)}};
}

Json deleteJournalRecord(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string id = textArg(args, "id");
  // Only a current record of the program on screen; a stale or foreign id removes nothing.
  auto record = id.size() >= 4 ? findEventByPrefix(repo, id) : std::nullopt;
  if (!record) throw UserError("записи [" + shortId(id) + "] нет");
  const int deleted = deleteEvent(repo, (*record)["id"].get<std::string>());
  ctx.app.bumpDataRev();
  refreshReminders(ctx.app);
  return Json{{"deleted", deleted}};
}

// Quick buttons -------------------------------------------------------------------------------

Json quickButtonOfferOp(RpcContext& ctx, const Json& args) { return quickButtonOffer(ctx.app.repo(), textArg(args, "id")); }

Json makeQuickButton(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string text = makeQuickButtonFromRecord(repo, textArg(args, "id"));
  ctx.app.bumpDataRev();
  return Json{{"text", text}};
}

Json quickSettingsOp(RpcContext& ctx, const Json&) {
  const Repository repo = ctx.app.repo();
  return quickSettings(repo, repo.now());
}

Json saveQuickButtons(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const Json removed = hasArg(args, "removed") ? arrayArg(args, "removed") : Json::array();
  Json stored = saveQuickButtonEdits(repo, arrayArg(args, "buttons"), removed);
  ctx.app.bumpDataRev();
  ctx.app.syncSoon();
  return stored;
}

Json setQuickIcons(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  setQuickIconsOnly(repo, boolArg(args, "on"));
  ctx.app.bumpDataRev();
  return nullptr;
}

Json addQuickButtonOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  Json button = addQuickButton(repo, objectArg(args, "button"));
  ctx.app.bumpDataRev();
  return button;
}

Json pressQuickButtonOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  Json pressed = pressQuickButton(repo, textArg(args, "id"), textArg(args, "press"));
  ctx.app.bumpDataRev();
  refreshReminders(ctx.app);
  ctx.app.syncSoon();
  return pressed;
}

Json undoQuickButtonOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  undoQuickPress(repo, textArg(args, "messageId"));
  ctx.app.bumpDataRev();
  refreshReminders(ctx.app);
  ctx.app.syncSoon();
  return nullptr;
}

}  // namespace

std::vector<RpcOperation> journalOperations() {
  return {
      {"journalView", journal,
       {opt("period", ArgKind::Text, 20), opt("anchor", ArgKind::Text, 40), opt("group", ArgKind::Text, 200),
        opt("newestFirst", ArgKind::Bool), opt("showTest", ArgKind::Bool), opt("offset", ArgKind::Int),
        opt("limit", ArgKind::Int)}},
      {"journalCharts", journalChartsOp,
       {opt("period", ArgKind::Text, 20), opt("anchor", ArgKind::Text, 40), opt("group", ArgKind::Text, 200),
        opt("showTest", ArgKind::Bool), opt("width", ArgKind::Number)}},
      {"journalStep", journalStep,
       {arg("direction", ArgKind::Int), opt("period", ArgKind::Text, 20), opt("anchor", ArgKind::Text, 40)}},
      {"journalForm", journalForm, {opt("id", ArgKind::Id)}},
      {"addJournalRecord", addJournalRecord, {arg("record", ArgKind::Object), opt("confirmed", ArgKind::Bool)}},
      {"correctJournalRecord", correctJournalRecord,
       {arg("id", ArgKind::Id), arg("record", ArgKind::Object), opt("confirmed", ArgKind::Bool)}},
      {"deleteJournalRecord", deleteJournalRecord, {arg("id", ArgKind::Id)}},
      {"quickButtonOffer", quickButtonOfferOp, {arg("id", ArgKind::Id)}},
      {"makeQuickButton", makeQuickButton, {arg("id", ArgKind::Id)}},
      {"quickSettings", quickSettingsOp},
      {"saveQuickButtons", saveQuickButtons, {arg("buttons", ArgKind::Array), opt("removed", ArgKind::Array)}},
      {"setQuickIcons", setQuickIcons, {arg("on", ArgKind::Bool)}},
      {"addQuickButton", addQuickButtonOp, {arg("button", ArgKind::Object)}},
      {"pressQuickButton", pressQuickButtonOp, {arg("id", ArgKind::Id), arg("press", ArgKind::Id)}},
      {"undoQuickButton", undoQuickButtonOp, {arg("messageId", ArgKind::Id)}},
  };
}

}  // namespace velun
