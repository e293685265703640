/*
 * Corrects journal records by inserting a new version that points to the old one through
 * `supersedes`. Each fix is handled separately and adds its outcome to one shared Fixing, from
 * which the reply text and the extra data are made at the end. Within a fix, the arguments are
 * checked first, the catalogue is touched only when they hold, and the merged record is inserted
 * last. A refused fix leaves the following ones to run.
 */
#include <vector>

#include "core/assistant/tools/catalogue_fill.hpp"
#include "core/assistant/tools/journal_tools.hpp"
#include "core/assistant/tools/record_checks.hpp"
#include "core/assistant/tools/tool_rules.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/computed_fields.hpp"
#include "core/journal/event_line.hpp"
#include "core/journal/event_time.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/items.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

// Collects the outcome over all fixes of one call. `fixed`, `saved` and `changes` grow together,
// once per stored record; `newItems` grows earlier, as soon as a catalogue name is created.
struct Fixing {
  int fixed = 0;
  std::vector<std::string> notes;
  std::vector<std::string> refusals;
  Json saved = Json::array();
  Json newItems = Json::array();
  Json changes = Json::array();  // {id, before, after} with {at, line} each: what the chat shows changed
};

// Tests that the key is present, not that it has a value: a note given as "" counts as given and
// clears the stored note, while a missing key keeps it.
bool given(const Json& fix, const char* key) { return fix.is_object() && fix.contains(key); }

Json textOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

std::optional<Row> storedItem(const Repository& repo, const Json& item_id) {
  if (!item_id.is_string()) return std::nullopt;
  auto row = repo.db().selectOne("SELECT * FROM items WHERE id = ?", {item_id});
  return row ? std::optional<Row>(parsedItem(std::move(*row))) : std::nullopt;
}

// The main field's number of the record as it will be stored, else the number the old version had.
Json mainValue(const Repository& repo, const Json& type, Json record, const Json& old_value) {
  // `record` is a copy, so what computeFields adds serves only to find this number and the
  // caller's record stays as it was.
  record = computeFields(repo, std::move(record));
  const std::string main = textOf(type, "main_field");
  const Json& data = record["data"];
  if (data.is_object() && data.contains(main)) {
    if (auto number = parseNumber(data[main])) return *number;
  }
  return old_value;
}

void fixOne(const Json& fix, ToolContext& ctx, Fixing& out) {
  Repository& repo = ctx.repo;
  const std::string id = idArgument(fix);
  auto old = id.empty() ? std::nullopt : findEventByPrefix(repo, id);
  if (!old) {
    out.refusals.push_back("записи [" + id + "] нет");
    return;
  }
  if (auto refusal = lastDayRefusal(*old, id, ctx.now)) {
    out.refusals.push_back(*refusal);
    return;
  }
  auto type = loadType(repo, textOf(*old, "type_id"));
  if (!type) {
    out.refusals.push_back("записи [" + id + "] нет");
    return;
  }
  const std::string code = textOf(*type, "code");
  const std::string quote = textArgument(fix, "quote");
  // Null means the fix brought no list of guesses. An array, even an empty one, replaces the
  // stored list and switches off the adjustment after the recount.
  const Json assumed_given = given(fix, "assumed") ? assumedArgument(fix) : Json();
  std::vector<std::string> problems;
  if (auto problem = quoteProblem(ctx, code, quote)) problems.push_back(*problem);
  // A correction names only what changes: no field is required, the record keeps its name.
  const FieldCheck check = checkFieldValues(
      *type, givenFields(fix),
      {.has_item = true, .assumed = assumed_given.is_array() ? assumed_given : Json::array(), .check_required = false});
  problems.insert(problems.end(), check.problems.begin(), check.problems.end());

  Json at = (*old)["at"];
  // An empty `at` counts as no change, so the old time and its approximate mark both stay.
  const bool at_changed = given(fix, "at") && !isEmptyInput(fix["at"]);
  if (at_changed) {
    const EventTime resolved = resolveEventTime(fix["at"], ctx.now, ctx.importing);
    if (resolved.at) at = *resolved.at;
    else problems.push_back(resolved.error);
  }
  // Either key alone asks for a recount, even if it repeats the stored value; the part that was
  // not given comes from the old record.
  const bool amount_changed = given(fix, "amount") || given(fix, "amount_unit");
  const Json amount = given(fix, "amount") ? amountArgument(fix, problems) : (*old)["amount"];
  const std::string unit_text = textArgument(fix, "amount_unit");
  const Json unit = given(fix, "amount_unit") ? textOrNull(unit_text) : (*old)["amount_unit"];

  // A moved end must still leave a sensible span, whether the start moves too or stays.
  Json at_from = (*old)["at_from"];
  const Json from_input = given(fix, "from") && !isEmptyInput(fix["from"]) ? fix["from"] : Json();
  // Skipped once there are problems, since `at` may then still hold the old time. Example: a
  // record runs from 13:00 to 14:00 and the fix moves only its end to 12:30; the stored start
  // 13:00 is then resolved again against 12:30.
  if (problems.empty() && (!from_input.is_null() || (at_changed && at_from.is_string()))) {
    const EventTime start = resolveSpanStart(from_input.is_null() ? at_from : from_input,
                                             *parseIsoTime(at.get<std::string>()));
    if (start.at) at_from = *start.at;
    else problems.push_back(start.error);
  }
  // Must stay ahead of the catalogue step: findOrCreateItem can write a new name, and a fix with
  // bad arguments should leave nothing behind. The problems gathered so far go out as one refusal.
  if (!problems.empty()) {
    out.refusals.push_back(joinProblems(problems));
    return;
  }

  std::optional<Row> item = storedItem(repo, (*old)["item_id"]);
  const std::string item_name = textArgument(fix, "item");
  const bool item_changed = !item_name.empty();
  if (item_changed) {
    NamedItem named = findOrCreateItem(repo, *type, item_name, fix.is_object() ? fix.value("item_new", Json()) : Json());
    if (!named.item) {
      out.refusals.push_back("[" + id + "]: «" + item_name + "» в справочнике нет — дай item_new с составом");
      return;
    }
    if (named.created) out.newItems.push_back({{"id", (*named.item)["id"]}, {"name", (*named.item)["name"]}});
    item = std::move(named.item);
  }

  Json data = (*old)["data"].is_object() ? (*old)["data"] : Json::object();
  Json assumed = assumed_given.is_array() ? assumed_given : (*old)["assumed"];
  if (!assumed.is_array()) assumed = Json::array();
  // Without a new name or amount, the stored composition values are left alone, whatever the
  // catalogue holds now.
  if (item && (item_changed || amount_changed)) {
    const CatalogueFill fill = catalogueFill(
        repo, *type, *item, amount.is_number() ? std::optional<double>(amount.get<double>()) : std::nullopt,
        unit.is_string() ? unit.get<std::string>() : "");
    if (!fill.note.empty()) out.notes.push_back(fill.note);
    data.update(fill.values);
    // The recount says whether the amount is a guess, unless the fix lists the guesses itself.
    if (!assumed_given.is_array() && !fill.values.empty()) {
      // "amount" is taken out first and added back only for a guess, so it cannot appear twice:
      // ["amount", "x"] becomes ["x"] once the amount is known.
      Json kept = Json::array();
      for (const Json& entry : assumed) {
        if (entry != "amount") kept.push_back(entry);
      }
      if (fill.assumedAmount) kept.push_back("amount");
      assumed = kept;
    }
  }
  // Applied last so that explicit values win. If a field holds 20, the recount gives 34 and the
  // fix says 30, then 30 is stored.
  data.update(check.data);

  // A newly given time is exact, so it resets `at_approx`. Origin, attachment and test mark come
  // from the old record, while the quote is the one that came with this fix.
  Json record = {{"type_id", (*old)["type_id"]},
                 {"item_id", item ? (*item)["id"] : Json()},
                 {"at", at},
                 {"at_approx", at_changed ? Json(0) : (*old)["at_approx"]},
                 {"at_from", at_from},
                 {"amount", amount},
                 {"amount_unit", unit},
                 {"data", data},
                 {"assumed", assumed},
                 {"note", given(fix, "note") ? textOrNull(textArgument(fix, "note")) : (*old)["note"]},
                 {"message_id", ctx.anchorMessage.empty() ? (*old)["message_id"] : Json(ctx.anchorMessage)},
                 {"quote", quote},
                 {"attachment_id", (*old)["attachment_id"]},
                 {"origin", (*old)["origin"]},
                 // A correction keeps what the record was: a real reading stays real in test mode.
                 {"is_test", (*old)["is_test"]},
                 {"created_by", "ai"},
                 {"supersedes", (*old)["id"]}};
  // Needs the finished record, because the number is computed from its merged data and amount; the
  // old value remains when the main field yields no number.
  record["value"] = mainValue(repo, *type, record, (*old)["value"]);
  // The record is moved away here, so the reply is built from the row read back by its new id.
  const std::string new_id = insertEvent(repo, std::move(record));
  const Row written = writtenEvent(repo, new_id);
  out.saved.push_back(written);
  out.changes.push_back({{"id", new_id},
                         {"before", {{"at", (*old)["at"]}, {"line", eventLine(*old, *type)}}},
                         {"after", {{"at", written["at"]}, {"line", eventLine(written, *type)}}}});
  ++out.fixed;
}

}  // namespace

ToolResult fixEvents(const Json& args, ToolContext& ctx) {
  // Missing or non-array `fixes` run no loop and end in "Ничего не исправлено." with the failed
  // flag set.
  const Json fixes = args.is_object() ? args.value("fixes", Json()) : Json();
  Fixing out;
  if (fixes.is_array()) {
    for (const Json& fix : fixes) fixOne(fix, ctx, out);
  }
  std::vector<std::string> lines;
  if (out.fixed > 0) lines.push_back("Исправлено записей: " + std::to_string(out.fixed) + ".");
  lines.insert(lines.end(), out.notes.begin(), out.notes.end());
  if (!out.refusals.empty()) {
    std::string refused;
    for (const auto& refusal : out.refusals) refused += (refused.empty() ? "" : " | ") + refusal;
    lines.push_back("НЕ исправлено: " + refused);
  }
  ToolResult result;
  for (const auto& line : lines) result.content += (result.content.empty() ? "" : "\n") + line;
  if (result.content.empty()) result.content = "Ничего не исправлено.";
  // One refusal marks the whole call as failed, although the other fixes are already stored and
  // still listed in `extra`; deleteEvents, by contrast, succeeds with a single deletion.
  result.failed = !out.refusals.empty() || out.fixed == 0;
  result.extra = {{"saved", out.saved}, {"newItems", out.newItems}, {"fixed", out.changes}};
  return result;
}

}  // namespace velun
