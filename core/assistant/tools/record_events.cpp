/*
 * Turns the model's list of events into journal records and composes one answer covering the whole
 * list. Each event is checked in full, matched to a catalogue name, filled from the catalogue,
 * compared with what the same reply already wrote, and only then inserted. Reminders and
 * predictions that the insert settles are gathered right after it. All of this collects in one
 * shared accumulator, so a refused event does not stop the ones after it. At the end the
 * accumulator is split into text for the model and structured extra for the chat, with goal
 * remarks and nearby open reminders added.
 */
#include <algorithm>
#include <vector>

#include "core/assistant/tools/catalogue_fill.hpp"
#include "core/assistant/tools/journal_tools.hpp"
#include "core/assistant/tools/record_checks.hpp"
#include "core/storage/text_limits.hpp"
#include "core/assistant/tools/tool_rules.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/event_time.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/predictions.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"
#include "core/reminders/reminder_lines.hpp"

namespace velun {
namespace {

// What the calls of one list have done so far.
struct Recording {
  std::vector<std::string> written;  // "[id] Еда Милкис (новое имя в справочнике)"
  // Remarks that do not make the call fail: similar names, catalogue fills and skipped duplicates.
  std::vector<std::string> notes;
  std::vector<std::string> refusals;
  Json refused = Json::array();  // {type, quote, text}: the same refusals in the person's words, for the chat
  // Ids of the types written, without repeats; the goal remarks are asked for by these.
  std::vector<std::string> typeIds;
  // The same rows as `saved`, kept as `Rows` because the search for nearby reminders takes that
  // type.
  Rows events;
  Json saved = Json::array();
  Json newItems = Json::array();
  Json closedPreds = Json::array();
  Json remindersClosed = Json::array();  // bare texts, for the chat
  std::vector<std::string> closedLines;  // "[prefix] text", for the model
  Json fromAttachment = Json::array();
};

// Lets optional text columns hold null rather than an empty string when nothing was given.
Json textOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

// "[Прогнозы закрылись] 6–8 → 8,4: промах на 0,4. Критерий был: …"
std::string closedPredictionLine(const Row& prediction, const Row& event) {
  const auto number = [](const Json& value) { return formatNumber(parseNumber(value)); };
  const std::string result = textOf(prediction, "result");
  // Any result other than "hit" or "miss" is worded as a measurement that came too late to judge.
  // `miss_by` is read only for a miss.
  std::string outcome = result == "hit"    ? "попадание"
                        : result == "miss" ? "промах на " + number(prediction["miss_by"])
                                           : "не проверен — замер позже срока";
  const std::string criteria = trim(textOf(prediction, "criteria"));
  return "[Прогнозы закрылись] " + number(prediction["low"]) + "–" + number(prediction["high"]) + " → " +
         number(event["value"]) + ": " + outcome + ". Критерий был: " + (criteria.empty() ? "—" : criteria);
}

// The record a reply already has with the same type, time, item, amount, values and quote: a model that
// repeats itself across calls (or inside one) writes it once. A history import keeps every row it is given.
std::optional<std::string> sameRecord(ToolContext& ctx, const std::string& message_id, const Row& type,
                                      const NamedItem& named, const std::string& at, const Json& amount, const Json& data,
                                      const std::string& quote) {
  // Without a message id there is no reply to compare within, so the record counts as new.
  if (ctx.importing || message_id.empty()) return std::nullopt;
  // julianday compares moments rather than spellings: 10:00+03:00 and 07:00Z are the same time
  // here.
  const Rows candidates = ctx.repo.db().select(
      "SELECT id, item_id, amount, data FROM cur_events WHERE message_id = ? AND type_id = ? AND quote = ? "
      "AND julianday(at) = julianday(?)",
      {message_id, type["id"], quote, at});
  // Null when the record has no catalogue name, which matches rows whose item_id is null.
  const Json item_id = named.item ? (*named.item)["id"] : Json();
  for (const Row& row : candidates) {
    const Json stored = row["data"].is_string() ? parseJsonOr(row["data"].get<std::string>(), Json()) : Json();
    // Two missing amounts are equal, and so are 200 and 200.0, but a missing amount differs from
    // 0.
    const bool same_amount = amount.is_number() == row["amount"].is_number() &&
                             (!amount.is_number() || amount.get<double>() == row["amount"].get<double>());
    if (row["item_id"] == item_id && same_amount && stored == data) return textOf(row, "id");
  }
  return std::nullopt;
}

// Checks one event of the list and writes it when it holds; a refusal or the written row lands in `out`.
void recordOne(const Json& event, ToolContext& ctx, const Rows& types, Recording& out) {
  Repository& repo = ctx.repo;
  const std::string code = textArgument(event, "type");
  const std::string quote = textArgument(event, "quote");
  const std::string item_name = textArgument(event, "item");
  const bool from_attachment = boolArgument(event, "from_attachment") == true;
  const Json assumed_given = assumedArgument(event);
  std::vector<std::string> problems;

  // Each problem twice: for the model, which mends the call, and for the person, who sees what was not written.
  std::vector<std::string> reasons;
  const auto refuse = [&](std::string problem, std::string reason) {
    problems.push_back(std::move(problem));
    reasons.push_back(std::move(reason));
  };

  const std::optional<Row> type = activeType(types, code);
  if (!type) refuse("нет типа «" + code + "»", "нет вида записей «" + code + "»");
  if (quote.empty()) {
    refuse(code + ": нет quote", "не сказано, из каких слов реплики");
  } else if (from_attachment && ctx.attachments.empty()) {
    refuse(code + ": from_attachment без вложения", "значение «с фото», а фото в реплике нет");
  } else if (!from_attachment) {
    if (auto problem = quoteProblem(ctx, code, quote)) refuse(*problem, "слов «" + quote + "» в реплике нет");
  }
  const Json at_given = event.is_object() ? event.value("at", Json()) : Json();
  if (ctx.importing && isEmptyInput(at_given)) {
    refuse(code + ": при импорте нужно время (at) — «сейчас» для истории неверно", "при переносе нужно время");
  }
  FieldCheck check;
  // Fields can be checked only against a known type. With an unknown one `check` stays empty,
  // which does no harm because the record is refused below.
  if (type) {
    check = checkFieldValues(*type, givenFields(event), {.has_item = !item_name.empty(), .assumed = assumed_given,
                                                        .check_required = true});
    // These two lists come ready from the field check and so bypass `refuse`, which adds one
    // problem and one reason together.
    problems.insert(problems.end(), check.problems.begin(), check.problems.end());
    reasons.insert(reasons.end(), check.forPerson.begin(), check.forPerson.end());
  }
  // A quote from a reply that waited is placed in that reply's time, not in the turn's.
  const QueuedReply* reply = replyForQuote(ctx, quote);
  // A reply whose time cannot be read falls back to the turn's time.
  const TimePoint base = reply ? parseIsoTime(reply->at).value_or(ctx.now) : ctx.now;
  const EventTime at = resolveEventTime(at_given, base, ctx.importing);
  if (!at.at) refuse(at.error, at.error);
  Json at_from = nullptr;
  const Json from_given = event.is_object() ? event.value("from", Json()) : Json();
  // The start of a span is resolved from its end, so it is skipped when `at` itself failed; that
  // failure is already in the list.
  if (!isEmptyInput(from_given) && at.at) {
    const EventTime start = resolveSpanStart(from_given, *parseIsoTime(*at.at));
    if (start.at) at_from = *start.at;
    else refuse(start.error, start.error);
  }
  std::vector<std::string> amount_problems;
  const Json amount = amountArgument(event, amount_problems);
  for (const std::string& problem : amount_problems) refuse(problem, problem);
  // A text too long for the journal refuses this record alone; the others of the call are still written.
  for (const char* column : {"amount_unit", "note", "quote"}) {
    try {
      checkStoredText("events", column, textOrNull(textArgument(event, column)));
    } catch (const UserError& error) {
      // checkStoredText reports by throwing. Catching inside the loop lets the remaining columns
      // be checked too and keeps the exception from ending the whole call.
      refuse(code + ": " + error.what(), error.what());
    }
  }
  // What the chat names the record by: the type as the person knows it, else the code the model gave.
  const std::string what = type ? toLowerText(textOf(*type, "name")) : code;
  const auto refused = [&](std::string problem, const std::vector<std::string>& why) {
    out.refusals.push_back(std::move(problem));
    out.refused.push_back({{"type", code}, {"quote", quote}, {"text", what + " — " + joinProblems(why)}});
  };
  // Past this point `type` and `at.at` are known to hold values, since the absence of either adds
  // a problem; the code below dereferences both without asking again.
  if (!problems.empty()) {
    refused(joinProblems(problems), reasons);
    return;
  }

  NamedItem named;
  // For a type without a catalogue the name is not looked up here, and the record goes in with a
  // null item_id.
  if (flagOf(*type, "has_items") && !item_name.empty()) {
    named = findOrCreateItem(repo, *type, item_name, event.is_object() ? event.value("item_new", Json()) : Json());
    // The name is neither known nor described well enough to create, so the model is asked for
    // `item_new`; the person is told just that the name is missing.
    if (!named.item) {
      refused(code + ": «" + item_name +
                  "» нет в справочнике — дай item_new с оценкой состава на basis_amount basis_unit",
              {"«" + item_name + "» нет в справочнике"});
      return;
    }
    if (named.created) {
      out.newItems.push_back({{"id", (*named.item)["id"]}, {"name", (*named.item)["name"]}});
      if (std::string note = similarNamesNote(repo, *type, *named.item); !note.empty()) out.notes.push_back(note);
    }
  }

  const std::string unit = textArgument(event, "amount_unit");
  // The user's own values are the starting point and stay as they are when there is no catalogue
  // name.
  Json data = check.data;
  Json assumed = assumed_given;
  if (named.item) {
    const CatalogueFill fill = catalogueFill(
        repo, *type, *named.item, amount.is_number() ? std::optional<double>(amount.get<double>()) : std::nullopt, unit);
    if (!fill.note.empty()) out.notes.push_back(fill.note);
    // What the user named outright wins over what the catalogue counts.
    data = fill.values;
    // update overwrites equal keys and keeps the rest: catalogue values {"a": 180, "b": 6} with
    // the user's {"a": 200} give {"a": 200, "b": 6}.
    data.update(check.data);
    // Marks the amount as a guess when the catalogue fill had to suppose one.
    if (fill.assumedAmount) assumed.push_back("amount");
  }

  // The record belongs to the queued reply its quote came from, else to the turn's anchor message.
  // An empty id switches off the duplicate check and is stored as null.
  const std::string message_id = reply ? reply->id : ctx.anchorMessage;
  // Runs after the catalogue fill because the stored values include it; comparing the bare
  // arguments would miss a repeat.
  if (auto earlier = sameRecord(ctx, message_id, *type, named, *at.at, amount, data, quote)) {
    // A note and not a refusal: a refusal would tell the model to correct the event and send it
    // again.
    out.notes.push_back(code + " «" + quote + "» уже записано по этой реплике [" + earlier->substr(0, 8) +
                        "] — второй раз не пишу.");
    return;
  }
  // `front()` is valid here because `from_attachment` without attachments was refused earlier.
  const std::string id = insertEvent(
      repo, {{"type_id", (*type)["id"]},
             {"item_id", named.item ? (*named.item)["id"] : Json()},
             {"at", *at.at},
             {"at_from", at_from},
             {"amount", amount},
             {"amount_unit", textOrNull(unit)},
             {"assumed", assumed},
             {"data", data},
             {"quote", quote},
             {"note", textOrNull(textArgument(event, "note"))},
             {"message_id", textOrNull(message_id)},
             {"attachment_id", from_attachment ? Json(ctx.attachments.front().id) : Json()},
             {"created_by", "ai"},
             {"origin", ctx.importing ? Json("import") : Json()}});
  // Read back from storage so that the chat, the predictions and the reminder search all work with
  // the stored row and its type and item names.
  const Row written = writtenEvent(repo, id);
  out.saved.push_back(written);
  out.events.push_back(written);
  if (from_attachment) out.fromAttachment.push_back(id);
  if (std::find(out.typeIds.begin(), out.typeIds.end(), textOf(*type, "id")) == out.typeIds.end()) {
    out.typeIds.push_back(textOf(*type, "id"));
  }
  std::string line = idTag(written) + " " + textOf(*type, "name");
  if (named.item) line += " " + textOf(*named.item, "name") + (named.created ? " (новое имя в справочнике)" : "");
  out.written.push_back(line);

  // What this record's own insert closed: the model hears "[prefix] text", the chat shows the text.
  auto& closed = repo.autoClosed();
  // The list lives in the repository and may hold entries of other records, so just those caused
  // by this id are taken out. Erasing returns the next position, hence the step forward only in
  // the other branch.
  for (auto entry = closed.begin(); entry != closed.end();) {
    if ((*entry)["event"] != id) {
      ++entry;
      continue;
    }
    out.closedLines.push_back(idTagOf((*entry)["id"].get<std::string>()) + " " + (*entry)["text"].get<std::string>());
    out.remindersClosed.push_back((*entry)["text"]);
    entry = closed.erase(entry);
  }
  // Predictions are settled one record at a time, so each closing line quotes the value of the
  // very record that closed it.
  for (Row& prediction : resolvePredictions(repo, written)) {
    // Rides along on the row until the answer is composed, where it is moved into the text and
    // erased.
    prediction["line"] = closedPredictionLine(prediction, written);
    out.closedPreds.push_back(std::move(prediction));
  }
}

// With no parts the result is empty; the separator goes between parts, never at the ends of a list
// of non-empty ones.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

}  // namespace

ToolResult recordEvents(const Json& args, ToolContext& ctx) {
  // Arguments that are not an object, or `events` that is not an array, lead to no records and end
  // in the "Ничего не записано." answer.
  const Json events = args.is_object() ? args.value("events", Json()) : Json();
  const Rows types = loadTypes(ctx.repo);
  Recording out;
  if (events.is_array()) {
    for (const Json& event : events) recordOne(event, ctx, types, out);
  }

  std::vector<std::string> lines;
  if (!out.written.empty()) lines.push_back("Записано: " + joined(out.written, "; ") + ".");
  lines.insert(lines.end(), out.notes.begin(), out.notes.end());
  if (!out.refusals.empty()) lines.push_back("НЕ записано, исправь и вызови снова: " + joined(out.refusals, " | "));
  // Skipped for an import, when the hook is not set, and when nothing was written.
  if (!ctx.importing && ctx.hooks.goalNudges && !out.typeIds.empty()) {
    for (const std::string& nudge : ctx.hooks.goalNudges(ctx.repo, out.typeIds, ctx.now)) {
      lines.push_back("[Цель — повод сказать одной строкой в конце ответа] " + nudge + ".");
    }
  }
  for (Json& prediction : out.closedPreds) {
    lines.push_back(prediction["line"].get<std::string>());
    // Erased after the text is taken, so `closedPreds` in the extra carries the prediction without
    // the model's wording.
    prediction.erase("line");
  }
  if (!out.closedLines.empty()) {
    lines.push_back("[Напоминания закрылись сами — записи пришли] " + joined(out.closedLines, "; "));
  }
  std::vector<std::string> near;
  Json nearby = Json::array();
  if (!out.events.empty()) {
    // The same search in two forms: ready lines for the model's text, and id with text for the
    // chat.
    near = nearReminders(ctx.repo, out.events, ctx.now);
    for (const Row& reminder : nearReminderRows(ctx.repo, out.events, ctx.now)) {
      nearby.push_back({{"id", reminder["id"]}, {"text", reminder["text"]}});
    }
  }
  if (!near.empty()) {
    lines.push_back(
        "[Открытые напоминания рядом — если записанное их выполняет, закрой: cancel_reminder {id, done: true}; не "
        "выполняет — не трогай] " +
        joined(near, "; "));
  }

  ToolResult result;
  result.content = lines.empty() ? "Ничего не записано." : joined(lines, "\n");
  // A partly successful call counts as failed too: with two records written and one refused,
  // `saved` holds two rows and `failed` is true.
  result.failed = !out.refusals.empty() || out.written.empty();
  result.extra = {{"saved", out.saved},
                  {"newItems", out.newItems},
                  {"closedPreds", out.closedPreds},
                  {"remindersClosed", out.remindersClosed},
                  {"fromAttachment", out.fromAttachment},
                  {"problems", out.refusals},
                  {"refused", out.refused},
                  {"notes", out.notes},
                  {"nearby", std::move(nearby)},
                  {kNeedsAnswer, !out.refusals.empty() || !out.closedPreds.empty() || !near.empty()}};
  return result;
}

}  // namespace velun
