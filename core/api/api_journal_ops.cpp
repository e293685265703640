/*
 * Serves the journal part of the local API: reading records for a period, and recording,
 * correcting or deleting them on somebody's words. `journalApiOperations` hands the four functions
 * to the operation table, which picks the program before calling them. The read streams rows into
 * ready JSON text, while the writes go through the assistant's tools, so a tool's refusals come
 * back as `problems` or become an `ApiError`. Recording and fixing share `writeThrough` and,
 * except for a waiting reply, add the chat message and its records inside one transaction.
 */
#include <regex>

#include "core/api/api_journal_rows.hpp"
#include "core/api/api_operations.hpp"
#include "core/api/api_tools.hpp"
#include "core/api/api_values.hpp"
#include "core/assistant/tools/tool_dispatch.hpp"
#include "core/common/errors.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/chat_messages.hpp"
#include "core/storage/database.hpp"

namespace velun {
namespace {

// "2025-03-01" exactly; anything else is not a date here.
std::optional<std::string> dayParam(const Json& params, const char* key) {
  // Static, so the pattern is compiled once, on the first call. `regex_match` needs the whole text
  // to fit: "2025-03-01T10:00" is refused. A missing and a malformed date both give nullopt, so in
  // `journal` either one falls back to the default day.
  static const std::regex day(R"(\d{4}-\d{2}-\d{2})");
  auto text = apiText(params, key);
  if (!text || !std::regex_match(*text, day)) return std::nullopt;
  return text;
}

// A period of records is read by the thousand: each row goes from its columns straight into the answer's text.
ApiResult journal(Repository& repo, const Json& params, std::string_view) {
  const TimePoint now = repo.now();
  // `to` is exclusive, so its default is tomorrow, which keeps today's records in. With now on
  // 2025-03-08 the defaults are 2025-03-01 and 2025-03-09.
  const std::string from = dayParam(params, "from").value_or(localDate(localTimeOnDay(now, 0, 0, -7)));
  const std::string to = dayParam(params, "to").value_or(localDate(localTimeOnDay(now, 0, 0, 1)));
  // The period's ends in the stored form, with the offset the diary writes now.
  const std::string stamp = localIsoTime(now);
  // The offset is the last six characters of the stamp, such as "+03:00", so `from` 2025-03-01
  // becomes "2025-03-01T00:00:00+03:00". Both ends take the offset in force now, even when the
  // period lies in another season.
  const std::string offset = stamp.substr(stamp.size() - 6);
  const std::string from_at = from + "T00:00:00" + offset;
  const std::string to_at = to + "T00:00:00" + offset;
  const bool with_test = apiFlag(params, "include_test");
  const std::string type = apiText(params, "type").value_or("");
  JsonText out;
  out.beginObject().key("events").beginArray();
  // One pass: the test records are read with the rest and counted instead of written when they are hidden.
  long long hidden = 0;
  // `row` is read by column position, so the constants used here must keep matching the order of
  // `kJournalColumns`.
  eachEvent(repo, kJournalColumns, from_at, to_at, true, [&](const ColumnReader& row) {
    // The test mark is looked at before the type, so `hidden_test` counts the hidden test records
    // of the whole period, whatever `type` asks for. Ten records with three tests give at most
    // seven events and `hidden_test` 3.
    if (row.integer(kJournalTestColumn) != 0 && !with_test) {
      ++hidden;
      return;
    }
    // An empty `type` means no filter; otherwise the code must match exactly, including case.
    if (type.empty() || row.text(kJournalTypeColumn) == type) writeJournalEvent(out, row);
  });
  out.endArray();
  out.key("hidden_test").integer(hidden);
  out.key("note").string(with_test ? "тестовые включены (test: true)" : "тестовые скрыты; include_test=true — показать");
  // The finished text is handed on as it is: `ApiResult::body` returns it without building or
  // dumping a Json value.
  return ApiResult::written(out.endObject().take());
}

// Cuts the tool's saved rows down to what an outside caller needs, renaming `type_code` to `type`.
// `with_at` adds the record's time; the answers about a waiting reply and about fixes ask for it.
Json savedRows(const Json& saved, bool with_at) {
  Json list = Json::array();
  for (const Json& row : saved) {
    Json entry = {{"id", memberOf(row, "id")}, {"type", memberOf(row, "type_code")}, {"data", memberOf(row, "data")}};
    if (with_at) entry["at"] = memberOf(row, "at");
    list.push_back(std::move(entry));
  }
  return list;
}

// A writing tool on the request's words: refused only when it wrote nothing; partial refusals are its problems.
ToolResult writeThrough(std::string_view name, const Json& args, ToolContext context) {
  ToolCall call;
  call.name = name;
  call.args = args;
  DispatchedCall done = dispatchToolCall(call, context);
  // The fault mark is tested first, so a tool that broke down gives 500 even if it had saved
  // something. After that, a failed result gives 400 only when `saved` is empty: with two events,
  // one saved and one refused, the result goes back to the caller. A throw from here also leaves
  // the caller's transaction, where there is one.
  if (done.result.extra.value(kToolFault, false)) throw ApiError(500, done.result.content);
  if (done.result.failed && memberOf(done.result.extra, "saved").empty()) throw ApiError(400, done.result.content);
  // The move is spelled out because a member of a local object is not moved implicitly on return.
  return std::move(done.result);
}

// Takes one of two paths. With `message_id` the records are tied to a reply already waiting in the
// chat; otherwise they rest on `user_text`, which is added to the chat first, or on
// `import_source`, which adds no message. When both `message_id` and `import_source` are given,
// the import wins and the reply is not looked up.
Json recordEventsOp(Repository& repo, const Json& params, std::string_view client) {
  Json events = apiJsonValue(params, "events");
  if (!events.is_array()) throw ApiError(400, "events — массив записей");
  // An absent or null `test` leaves the mode as it is, while an explicit false switches it off. It
  // is set before any tool context is made, and the answer reports the resulting mode.
  if (params.contains("test") && !params["test"].is_null()) repo.context().testMode = apiFlag(params, "test");
  const std::string message_id = trim(apiText(params, "message_id").value_or(""));
  const std::string import_source = trim(apiText(params, "import_source").value_or(""));
  const std::string user_text = apiText(params, "user_text").value_or("");

  // The id must not be empty here: every string starts with "", so the search below would take the
  // first waiting reply.
  if (!message_id.empty() && import_source.empty()) {
    std::optional<Row> message;
    for (const Row& pending : listPendingMessages(repo, false, true)) {
      // The beginning of an id is enough, and the first match in list order is taken, so a short
      // prefix shared by two replies picks the earlier listed one.
      if (textOf(pending, "id").starts_with(message_id)) {
        message = pending;
        break;
      }
    }
    if (!message) throw ApiError(404, "Неразобранной реплики с таким id нет (pending_messages).");
    // The words come from the stored reply, so `user_text` is ignored on this path and no new chat
    // message is added.
    ToolContext context = apiToolContext(repo, {textOf(*message, "text"), textOf(*message, "id"), false});
    // The reply's own time is where its records' times count from.
    context.queue.push_back({textOf(*message, "id"), textOf(*message, "text"), textOf(*message, "at")});
    const ToolResult result = writeThrough("record_events", {{"events", events}}, std::move(context));
    // Recording does not itself finish the reply: `next` tells the caller to use `mark_parsed`
    // once the whole reply has been worked through, so several calls may record from one reply.
    return {{"saved", savedRows(result.extra["saved"], true)},
            {"test", repo.testMode()},
            {"problems", result.extra["problems"]},
            {"notes", result.extra["notes"]},
            {"predictions_closed", result.extra["closedPreds"].size()},
            {"next", "когда реплика разобрана целиком — mark_parsed"}};
  }
  // Blank text counts as missing, though the check does not alter it: `user_text` is later stored
  // with its own spaces.
  if (import_source.empty() && trim(user_text).empty()) {
    throw ApiError(400, "нужен user_text (реплика), message_id (отложенная) или import_source (перенос истории)");
  }
  // The person's words and what was recorded from them land together or not at all.
  return repo.db().transaction([&] {
    ToolContext context = apiToolContext(repo, apiWords(params));
    // The label shows in the chat where the words came from: client "API" and text "slept 7 hours"
    // are stored as "[API] slept 7 hours". The new message becomes the anchor before the tool
    // runs, so the context must be filled in ahead of the call.
    if (import_source.empty()) context.anchorMessage = addMessage(repo, "user", "[" + std::string(client) + "] " + user_text);
    const ToolResult result = writeThrough("record_events", {{"events", events}}, std::move(context));
    Json nearby = Json::array();
    // These reminders are only offered to the caller, each with a hint on how to close it;
    // `reminders_closed` reports separately.
    for (const Json& reminder : result.extra["nearby"]) {
      nearby.push_back({{"id", utf8Prefix(textOf(reminder, "id"), 8)},
                        {"text", reminder["text"]},
                        {"hint", "выполнено этой записью? — cancel_reminder {id, done: true}"}});
    }
    return Json{{"saved", savedRows(result.extra["saved"], false)},
                {"test", repo.testMode()},
                {"problems", result.extra["problems"]},
                {"notes", result.extra["notes"]},
                {"predictions_closed", result.extra["closedPreds"].size()},
                {"reminders_closed", result.extra["remindersClosed"]},
                {"reminders_open_nearby", std::move(nearby)}};
  });
}

// A correction rests on somebody's words: the person's, added to the chat, or the imported source.
Json fixEventsOp(Repository& repo, const Json& params, std::string_view client) {
  const std::string import_source = trim(apiText(params, "import_source").value_or(""));
  const std::string user_text = apiText(params, "user_text").value_or("");
  if (import_source.empty() && trim(user_text).empty()) {
    throw ApiError(400, "нужен user_text или import_source — правка опирается на чьи-то слова");
  }
  return repo.db().transaction([&] {
    ToolContext context = apiToolContext(repo, apiWords(params));
    if (import_source.empty()) context.anchorMessage = addMessage(repo, "user", "[" + std::string(client) + "] " + user_text);
    const ToolResult result = writeThrough("fix_events", {{"fixes", apiJsonValue(params, "fixes")}}, std::move(context));
    // `failed` can be true here only when some fixes were saved, since `writeThrough` throws
    // otherwise. The tool's text then explains the rest; after a full success `problems` is an
    // empty string.
    return Json{{"fixed", savedRows(result.extra["saved"], true)}, {"problems", result.failed ? result.content : ""}};
  });
}

// Unlike the two writes above, this one goes through `runApiTool` and opens no transaction or chat
// message of its own. `ids` and `quote` are listed as required, so `runApiOperation` has already
// turned away a call where either is missing, null or a blank string.
Json deleteEventsOp(Repository& repo, const Json& params, std::string_view) {
  const ToolResult result = runApiTool(
      repo, "delete_events", {{"ids", apiJsonValue(params, "ids")}, {"quote", params.value("quote", Json())}}, apiWords(params));
  return {{"deleted", result.extra["deleted"]}, {"message", result.content}};
}

}  // namespace

// The entries are filled by position, so the empty braces before `journal` are its list of
// required parameters and must stay. The names must also stand in `kOrder`, or the entries never
// reach the table. `profile` is declared here for the list, but `runApiOperation` is what acts on
// it.
std::vector<ApiOperation> journalApiOperations() {
  const ApiParam profile{"profile", "программа дневника: id, начало id или имя"};
  const ApiParam user_text{"user_text", "реплика пользователя, из которой взяты записи"};
  const ApiParam import_source{"import_source", "откуда перенесена история (вместо user_text)"};
  return {
      {"journal", "GET", "/journal", false,
       "Записи журнала за период: от from до to (YYYY-MM-DD, to не включается; по умолчанию последние 7 дней).",
       {profile, {"from", "YYYY-MM-DD"}, {"to", "YYYY-MM-DD, не включается"}, {"type", "код типа"},
        {"include_test", "true — с тестовыми"}},
       {}, journal},
      {"record_events", "POST", "/events", true,
       "Записать события по словам пользователя, по тем же правилам, что в чате (как инструмент record_events).",
       {profile, {"events", "массив записей"}, user_text, import_source,
        {"message_id", "отложенная реплика, которую разбираешь"}, {"test", "true — тестовые записи"}},
       {"events"}, recordEventsOp},
      {"fix_events", "POST", "/events/fix", true, "Исправить записи (как инструмент fix_events).",
       {profile, {"fixes", "массив правок"}, user_text, import_source}, {"fixes"}, fixEventsOp},
      {"delete_events", "POST", "/events/delete", true, "Удалить записи по словам пользователя.",
       {profile, {"ids", "id записей или их начала"}, {"quote", "цитата"}, user_text, import_source}, {"ids", "quote"},
       deleteEventsOp},
  };
}

}  // namespace velun
