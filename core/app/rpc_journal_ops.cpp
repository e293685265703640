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
  // An empty string counts as no anchor, so a page may send "" as well as leave the argument out.
  if (!text || text->empty()) return startOfLocalDay(now);
  auto day = parseIsoTime(*text);
  if (!day) throw UserError("не понял день «" + *text + "»");
  // The time of day is dropped, so every anchor is the start of a local day, whether it came from
  // the page or from `now`.
  return startOfLocalDay(*day);
}

// Records written or taken back may settle or reopen what the reminders wait for.
void refreshReminders(AppCore& app) {
  // The hook is optional; when none is set, this does nothing. Handlers call it after their write,
  // so the reminders are worked out from the records as they now stand.
  if (app.hooks().refreshReminders) app.hooks().refreshReminders(app);
}

// Journal view --------------------------------------------------------------------------------

// The period, anchor, filter and test switch the view and its charts share.
JournalQuery periodArgs(const Json& args, TimePoint now) {
  JournalQuery query;
  // The defaults live here and not in the two callers: if the rows and the charts filled in a
  // missing period or group differently, they would show different records on one screen.
  query.period = optionalTextArg(args, "period").value_or("day");
  query.anchor = anchorArg(args, now);
  query.group = optionalTextArg(args, "group").value_or("");
  query.showTest = flagArg(args, "showTest", false);
  return query;
}

Json journal(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  // Taken once and used for both the anchor and the view. With two readings, a call that runs
  // across midnight could take its anchor from one day and its "now" from the next.
  const TimePoint now = repo.now();
  JournalQuery query = periodArgs(args, now);
  query.newestFirst = flagArg(args, "newestFirst", true);
  // Negative numbers are raised to 0 before the cast, since -1 cast to size_t would become the
  // largest possible offset. For `limit`, 0 means every row, so a negative limit also asks for all
  // of them. An offset of 50 with a limit of 25 asks for rows 50 to 74.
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
  // Written as a negated range so that NaN is refused too: both comparisons are false for it,
  // while `width < 0 || width > 10000` would let it through. The ends 0 and 10000 are accepted.
  if (!(width >= 0 && width <= 10000)) throw UserError("параметр width — ширина в точках, от 0 до 10000");
  return journalChartsView(repo, query, width, now);
}

Json journalStep(RpcContext& ctx, const Json& args) {
  const TimePoint now = ctx.app.repo().now();
  const long long direction = intArg(args, "direction");
  // Checked while still a long long, so the cast to int below sees only 1 or -1 and cannot cut off
  // a larger number.
  if (direction != 1 && direction != -1) throw UserError("параметр direction — 1 или -1");
  // `now` is passed along because a step forward must not go past today.
  const TimePoint anchor = stepAnchor(optionalTextArg(args, "period").value_or("day"), anchorArg(args, now),
                                      static_cast<int>(direction), now);
  // Sent back as a local date, the form anchorArg reads, so the page can return it unchanged with
  // the next call for the view or the charts.
  return Json{{"anchor", localDate(anchor)}};
}

// Records by hand -----------------------------------------------------------------------------

Json journalForm(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  // `record` stays null for a new entry. With an id in the call it is filled below, and the types
  // are sent in both cases.
  Json form = {{"types", recordEntryTypes(repo)}, {"record", nullptr}};
  if (const auto id = optionalTextArg(args, "id")) {
    auto record = findEventByPrefix(repo, *id);
    // The type is loaded only if a record was found. A missing record and a missing type end in
    // the same message, since the form cannot show values without knowing the type's fields.
    auto type = record ? loadType(repo, textOf(*record, "type_id")) : std::nullopt;
    if (!record || !type) throw UserError("записи [" + shortId(*id) + "] нет");
    form["record"] = recordEntryValues(*record, *type);
    // The id comes from the record found and not from the call, because the lookup goes by prefix
    // and the call may hold only the beginning of an id. Together with `typeName` it completes the
    // shape that `EntryForm` declares for a correction.
    form["record"]["id"] = (*record)["id"];
    form["record"]["typeName"] = (*type)["name"];
  }
  return form;
}

// An implausible main value is asked about first; the page sends the record again, confirmed.
Json addJournalRecord(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  if (!flagArg(args, "confirmed", false)) {
    // An empty question means the value looks plausible and the record is written at once.
    // Otherwise the call ends here with a 200 that has `confirm` and no `id`, before any write or
    // bump. The second call, with `confirmed` true, skips this check.
    if (std::string question = implausibleEntry(repo, objectArg(args, "record")); !question.empty()) {
      return Json{{"confirm", question}};
    }
  }
  const std::string id = addRecordByHand(repo, objectArg(args, "record"));
  ctx.app.bumpDataRev();
  refreshReminders(ctx.app);
  // landedNote looks the record up by its new id, so it can only be asked after the write. It
  // tells the person on which day the entry ended up.
  return Json{{"id", id}, {"landed", landedNote(repo, id)}};
}

Json correctJournalRecord(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  if (!flagArg(args, "confirmed", false)) {
    const auto old = findEventByPrefix(repo, textArg(args, "id"));
    // The old record goes in as well, so the new values can be judged against it. If the id
    // matches nothing, there is no question to ask and the call goes on to correctRecordByHand
    // with the id as sent.
    if (std::string question = old ? implausibleEntry(repo, objectArg(args, "record"), old) : std::string();
        !question.empty()) {
      return Json{{"confirm", question}};
    }
  }
  // A correction makes a new version with an id of its own. The answer and the landed note use
  // that id, and the page has to go on with it in place of the one it sent.
  const std::string id = correctRecordByHand(repo, textArg(args, "id"), objectArg(args, "record"));
  ctx.app.bumpDataRev();
  refreshReminders(ctx.app);
  return Json{{"id", id}, {"landed", landedNote(repo, id)}};
}

Json deleteJournalRecord(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The lookup goes by prefix, so an id shorter than four characters is not tried at all: "a1"
  // could match a record nobody meant to delete. It ends in the same "no such record" answer as an
  // unknown id.
  const std::string id = textArg(args, "id");
  // Only a current record of the program on screen; a stale or foreign id removes nothing.
  auto record = id.size() >= 4 ? findEventByPrefix(repo, id) : std::nullopt;
  if (!record) throw UserError("записи [" + shortId(id) + "] нет");
  // Deletes by the full id of the record found, not by the text from the call. Earlier versions go
  // with the record, so the count can be above 1: a record corrected twice may give 3.
  const int deleted = deleteEvent(repo, (*record)["id"].get<std::string>());
  ctx.app.bumpDataRev();
  refreshReminders(ctx.app);
  return Json{{"deleted", deleted}};
}

// Quick buttons -------------------------------------------------------------------------------

Json quickButtonOfferOp(RpcContext& ctx, const Json& args) { return quickButtonOffer(ctx.app.repo(), textArg(args, "id")); }

Json makeQuickButton(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The id names a journal record, not a button; the button is made from that record's contents.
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
  // `removed` may be left out; an empty array then stands in for it, so saveQuickButtonEdits gets
  // an array either way.
  const Json removed = hasArg(args, "removed") ? arrayArg(args, "removed") : Json::array();
  Json stored = saveQuickButtonEdits(repo, arrayArg(args, "buttons"), removed);
  ctx.app.bumpDataRev();
  ctx.app.syncSoon();
  // The page gets the buttons as stored and should replace its own list with them, since the edits
  // it sent carry only id, label and icon.
  return stored;
}

Json setQuickIcons(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // `on` is required and has no default here, unlike the optional switches read with flagArg.
  setQuickIconsOnly(repo, boolArg(args, "on"));
  ctx.app.bumpDataRev();
  return nullptr;
}

Json addQuickButtonOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  Json button = addQuickButton(repo, objectArg(args, "button"));
  ctx.app.bumpDataRev();
  // The stored button is returned because the one sent may have no id yet: `id` is optional in
  // `QuickButton`, and pressing a button needs it.
  return button;
}

Json pressQuickButtonOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // `press` identifies this one press, so a repeated request with the same value does not write
  // the records twice. The steps below still run for the repeat; they only announce the state
  // again.
  Json pressed = pressQuickButton(repo, textArg(args, "id"), textArg(args, "press"));
  ctx.app.bumpDataRev();
  refreshReminders(ctx.app);
  ctx.app.syncSoon();
  return pressed;
}

Json undoQuickButtonOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // Takes the `messageId` that the press returned in `QuickPress`, not the button's id, so that of
  // two presses of one button only the chosen one is undone.
  undoQuickPress(repo, textArg(args, "messageId"));
  ctx.app.bumpDataRev();
  // The undo has the same three follow-ups as the press, since taking records back can reopen a
  // reminder that the press had settled.
  refreshReminders(ctx.app);
  ctx.app.syncSoon();
  return nullptr;
}

}  // namespace

// Types the page uses for the journal, the entry form and the quick buttons. `EntrySaved` has
// every field optional because one operation gives two kinds of answer: a written record with `id`
// and `landed`, or a question with `confirm` alone.
std::vector<RpcShape> journalShapes() {
  return {
      {"Period", "'day' | 'week' | 'month' | 'half' | 'year'"},
      {"JournalQuery", "{ period: Period; anchor: string | null; group: string; newestFirst: boolean; showTest: boolean }"},
      {"JournalPage", "{ offset: number; limit: number }",
       "A page of the rows in the order shown; `limit` 0 asks for every row of the period."},
      {"JournalChip", "{ group: string; label: string }"},
      {"JournalRow", R"({
        id: string
        /** The row's day ("пн, 14.01") in periods longer than a day; null in a day. */
        day: string | null
        time: string; assumedTip: string; line: string; itemId: string | null; itemTip: string | null
        span: string; imported: boolean; quote: string | null; test: boolean
        badge: { text: string; significant: boolean } | null
      })"},
      {"DaySummary", "{ day: string; label: string; parts: Array<{ type: string; text: string }> }"},
      {"JournalData", R"({
        period: Period; label: string; anchor: string
        /** The period as instants, [from, to), with their offsets. */
        from: string
        to: string; reportDay: string; canGoForward: boolean; group: string; chips: JournalChip[]
        sort: { label: string; tip: string }
        test: { text: string; link: string; shown: boolean } | null
        total: string | null; summaries: DaySummary[]
        /** The rows from `offset` on, as many as asked; everything else of the answer covers the whole period. */
        rows: JournalRow[]
        /** Every row of the period and filter, shown or not. */
        rowCount: number
        offset: number
        /** Rows remain after this page. */
        more: boolean
        empty: string
      })"},
      {"EntryField", R"({
        code: string; label: string; choices: string[] | null; required: boolean
        /** The type's main field: the form asks for it first. */
        main: boolean
      })"},
      {"EntryType", "{ code: string; name: string; hasItems: boolean; fields: EntryField[]; items: string[] }"},
      {"EntryValues", R"({
        type: string; at: string; from: string; item: string; amount: string; amount_unit: string; note: string
        fields: Record<string, string>
      })", "What the entry form sends and, for a correction, shows first: every value as typed."},
      {"EntryForm", "{ types: EntryType[]; record: (EntryValues & { id: string; typeName: string }) | null }"},
      {"QuickTemplate", R"({
        type: string; item: string; amount: number | null; amount_unit: string | null; data: Record<string, unknown>
        assumed: string[]
      })"},
      {"QuickButton", R"({
        id?: string; label: string; icon: string; events: QuickTemplate[]; line: string; count?: number; countText?: string
      })"},
      {"QuickSettingsData", R"({
        buttons: Array<QuickButton & { id: string }>; iconsOnly: boolean; palette: string[]; offeredTitle: string
        offered: QuickButton[]; suggestions: QuickButton[]
      })"},
      {"QuickPress", "{ eventIds: string[]; messageId: string; text: string }"},
      {"EntrySaved", R"({
        id?: string
        confirm?: string
        /** Where the record landed: "Записано на вчера, 23:59", its local day and instant. */
        landed?: { text: string; day: string; at: string } | null
      })", "A hand entry written (`id`) or a question to confirm first (`confirm`, \"Точно 62 ммоль/л?\")."},
      {"JournalChart", "{ title: string; note: string; svg: string }",
       "A chart as the core drew it: the caption's two parts and the SVG, escaped and ready to insert."},
      {"JournalChartsQuery", "{ period: Period; anchor: string | null; group: string; showTest: boolean; width: number }"},
  };
}

// Arguments declared with `opt` are the ones the handlers read with a default or test for first,
// while those declared with `arg` are read directly. Turning an `arg` into an `opt` therefore
// needs a change in the handler too. The effects named in `writes` mirror the calls made after the
// write: "dataRev" for bumpDataRev, "reminders" for refreshReminders and "sync" for syncSoon.
std::vector<RpcOperation> journalOperations() {
  return {
      {"journalView", journal,
       {opt("period", ArgKind::Text, 20).as("Period"), opt("anchor", ArgKind::Text, 40), opt("group", ArgKind::Text, 200),
        opt("newestFirst", ArgKind::Bool), opt("showTest", ArgKind::Bool), opt("offset", ArgKind::Int),
        opt("limit", ArgKind::Int)},
       reads("JournalData",
             "anchor a `YYYY-MM-DD` day, none = today; `limit` 0 or none = every row; `summaries` cover all days, "
             "`rows` the page `[offset, offset+limit)` of the order shown")},
      {"journalCharts", journalChartsOp,
       {opt("period", ArgKind::Text, 20).as("Period"), opt("anchor", ArgKind::Text, 40), opt("group", ArgKind::Text, 200),
        opt("showTest", ArgKind::Bool), opt("width", ArgKind::Number)},
       reads("{ charts: JournalChart[] }",
             "as `journalView`; `width` the pixels the page has, at least 280 are drawn, none = 600; the charts in the "
             "order shown, the SVG escaped and styled with the theme tokens")},
      {"journalStep", journalStep,
       {arg("direction", ArgKind::Int).as("1 | -1"), opt("period", ArgKind::Text, 20).as("Period"),
        opt("anchor", ArgKind::Text, 40)},
       reads("{ anchor: string }", "never past today")},
      {"journalForm", journalForm, {opt("id", ArgKind::Id)}, reads("EntryForm", "a record's values as text")},
      {"addJournalRecord", addJournalRecord,
       {arg("record", ArgKind::Object).as("EntryValues"), opt("confirmed", ArgKind::Bool)},
       writes("EntrySaved", "dataRev, reminders",
              "`confirm` instead of `id`: the value looks implausible and nothing was written until it is confirmed; "
              "a reading closes the predictions it settles")},
      {"correctJournalRecord", correctJournalRecord,
       {arg("id", ArgKind::Id), arg("record", ArgKind::Object).as("EntryValues"), opt("confirmed", ArgKind::Bool)},
       writes("EntrySaved", "dataRev, reminders", "`id` of the new version; only changed values count")},
      {"deleteJournalRecord", deleteJournalRecord, {arg("id", ArgKind::Id)},
       writes("{ deleted: number }", "dataRev, reminders", "the record with its earlier versions")},
      {"quickButtonOffer", quickButtonOfferOp, {arg("id", ArgKind::Id)},
       reads("{ exists: boolean; text: string }", "`id` of a record")},
      {"makeQuickButton", makeQuickButton, {arg("id", ArgKind::Id)}, writes("{ text: string }", "dataRev", "`id` of a record")},
      {"quickSettings", quickSettingsOp, {}, reads("QuickSettingsData")},
      {"saveQuickButtons", saveQuickButtons,
       {arg("buttons", ArgKind::Array).as("Array<{ id: string; label: string; icon: string }>"),
        opt("removed", ArgKind::Array).as("string[]")},
       writes("QuickButton[]", "dataRev, sync", "the stored buttons")},
      {"setQuickIcons", setQuickIcons, {arg("on", ArgKind::Bool)}, writes("void", "dataRev")},
      {"addQuickButton", addQuickButtonOp, {arg("button", ArgKind::Object).as("QuickButton")},
       writes("QuickButton", "dataRev", "the stored button")},
      {"pressQuickButton", pressQuickButtonOp, {arg("id", ArgKind::Id), arg("press", ArgKind::Id)},
       writes("QuickPress", "dataRev, reminders, sync",
              "`press` is made by the page for each press: the core writes one press once, however often it arrives")},
      {"undoQuickButton", undoQuickButtonOp, {arg("messageId", ArgKind::Id)}, writes("void", "dataRev, reminders, sync")},
  };
}

}  // namespace velun
