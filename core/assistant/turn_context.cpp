/*
 * Builds the text that goes ahead of the user's words in a turn: the clock, the recent journal and
 * the live state. turnPrefix puts it together from journalForContext, which writes one line per
 * record, and stateBlocks, which joins the separate blocks. A block function returns an empty
 * string when it has nothing to say, and stateBlocks alone drops those. Rows are named by short
 * ids in brackets, the form in which the tools take them back. Nothing is written to the database
 * here.
 */
#include "core/assistant/turn_context.hpp"

#include <map>
#include <set>

#include "core/assistant/model_text.hpp"
#include "core/common/ids.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/text_map.hpp"
#include "core/reminders/reminder_lines.hpp"
#include "core/common/time.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/hypotheses.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/predictions.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// Cuts only the details of hypotheses under test; titles and bases go in whole.
constexpr size_t kDetailsLimit = 400;
// Which ten are shown depends on the order listPredictions returns them in.
constexpr int kOpenPredictionsShown = 10;

// Field values in the type's own field order; values of fields the type no longer has follow.
std::string dataPart(const Json& data, const Json* type) {
  std::vector<std::string> pieces;
  std::set<std::string> shown;
  auto add = [&](const std::string& code) {
    // The insert comes last, so a code is marked as shown only once it has a value to print. Its
    // result also stops the second pass from repeating a field.
    if (!data.contains(code) || data[code].is_null() || !shown.insert(code).second) return;
    pieces.push_back(code + "=" + modelValue(data[code]));
  };
  if (type) {
    for (const Json& field : fieldsOf(*type)) add(textOf(field, "code"));
  }
  // Goes over all the data again, and `shown` lets through only what the type's fields didn't
  // cover. With fields a, b and data {x: 1, b: 2, a: 3} the first pass gives a=3, b=2 and this one
  // adds x=1.
  for (const auto& [code, value] : data.items()) add(code);
  return pieces.empty() ? "" : " (" + joinText(pieces, ", ") + ")";
}

// What a journal line reads of a record, in this order.
constexpr const char* kLineColumns =
    "e.type_id, e.is_test, e.id, e.at, e.at_from, t.name, i.name, e.amount, e.amount_unit, e.data, e.assumed, e.origin";
// The positions must follow kLineColumns one for one: a column added or moved there has to be
// added or moved here too, or lines would print the wrong values without any error.
enum LineColumn { kTypeId, kIsTest, kId, kAt, kAtFrom, kTypeName, kItemName, kAmount, kAmountUnit, kData, kAssumed,
                  kOrigin };

// Optional parts are added only when the record has them, so a plain record gives just "[id] time
// type". `type` may be null; the data is then printed in its own key order.
std::string journalLine(const ColumnReader& event, const Json* type) {
  std::string line = event.integer(kIsTest) != 0 ? "[тест] " : "";
  line += "[" + shortId(event.text(kId)) + "] " + clockTime(event.text(kAt));
  if (const std::string_view from = event.text(kAtFrom); !from.empty()) line += " (отрезок с " + clockTime(from) + ")";
  line += " ";
  line += event.text(kTypeName);
  if (const std::string_view item = event.text(kItemName); !item.empty()) (line += " ") += item;
  if (event.number(kAmount)) {
    line += " " + modelValue(event.value(kAmount));
    if (const std::string_view unit = event.text(kAmountUnit); !unit.empty()) (line += " ") += unit;
  }
  // Text that doesn't parse, or parses to something other than an object, adds nothing, so one bad
  // record doesn't cost the whole journal.
  if (const Json data = parseJsonOr(event.text(kData), nullptr); data.is_object()) line += dataPart(data, type);
  std::vector<std::string> assumed;
  // The common empty list is recognised by its text, which spares a parse for each such line.
  if (const std::string_view text = event.text(kAssumed); !text.empty() && text != "[]") {
    for (const Json& code : parseJsonOr(text, Json::array())) {
      if (code.is_string()) assumed.push_back(code.get<std::string>());
    }
  }
  if (!assumed.empty()) line += " ≈допущено: " + joinText(assumed, ", ");
  if (event.text(kOrigin) == "import") line += " [импорт]";
  return line;
}

std::string measuresBlock(const Repository& repo) {
  std::vector<std::string> pieces;
  for (const Row& measure : listMeasures(repo)) {
    std::string piece = textOf(measure, "name") + " = " + modelValue(measure["amount"]) + " " + textOf(measure, "unit");
    if (!flagOf(measure, "verified")) piece += " (не выверена)";
    pieces.push_back(piece);
  }
  return pieces.empty() ? "" : "[Меры: " + joinText(pieces, "; ") + "]";
}

std::string hypothesesBlock(const Repository& repo) {
  std::vector<std::string> lines;
  for (const Row& hypothesis : listHypotheses(repo, repo.testMode())) {
    const std::string status = textOf(hypothesis, "status");
    // Rejected hypotheses are left out of the prompt altogether.
    if (status == "rejected") continue;
    std::string line = "[" + shortId(textOf(hypothesis, "id")) + "] " + status + ": " + textOf(hypothesis, "title");
    if (const std::string basis = textOf(hypothesis, "basis"); !basis.empty()) line += " — " + basis;
    const long long n_for = hypothesis.value("n_for", 0LL), n_against = hypothesis.value("n_against", 0LL);
    // Both counts appear as soon as one is above zero, so "за 0, против 2" is possible and tells
    // the model that nothing speaks for it yet.
    if (n_for != 0 || n_against != 0) {
      line += " (за " + std::to_string(n_for) + ", против " + std::to_string(n_against) + ")";
    }
    // White space is collapsed before the cut, so the limit is spent on words and the details stay
    // on their one indented line.
    const std::string details = collapseSpaces(textOf(hypothesis, "details"));
    if (status == "testing" && !details.empty()) line += "\n  подробно: " + utf8Prefix(details, kDetailsLimit);
    lines.push_back(line);
  }
  return lines.empty() ? "" : "[Версии:\n" + joinText(lines, "\n") + "]";
}

std::string predictionsBlock(const Repository& repo, TimePoint now) {
  PredictionFilter filter;
  filter.open = true;
  filter.limit = kOpenPredictionsShown;
  filter.withTest = repo.testMode();
  std::vector<std::string> lines;
  for (const Row& prediction : listPredictions(repo, filter)) {
    std::string line = "[" + shortId(textOf(prediction, "id")) + "] " + textOf(prediction, "type_name") + " " +
                       modelValue(prediction["low"]) + "–" + modelValue(prediction["high"]);
    const std::string target = textOf(prediction, "target_at");
    line += target.empty() ? " на следующий замер" : " к " + dayLabel(target, now);
    if (const std::string title = textOf(prediction, "hypothesis_title"); !title.empty()) line += " («" + title + "»)";
    lines.push_back(line);
  }
  return lines.empty() ? "" : "[Открытые прогнозы:\n" + joinText(lines, "\n") + "]";
}

}  // namespace

std::vector<std::string> journalForContext(const Repository& repo, TimePoint now, std::optional<TimePoint> earliest,
                                           const Rows* known_types) {
  TimePoint from = now - hours(24);
  // `earliest` can only widen the window. At 12:00 on the 10th the journal starts at 12:00 on the
  // 9th; an earliest of 09:00 on the 9th moves the start back, one of 14:00 changes nothing.
  if (earliest && *earliest < from) from = *earliest;
  TextMap<const Json*> types;
  // The map below holds pointers into these rows or the caller's, so `loaded` has to outlive the
  // eachEvent call. Types are read here only when the caller passed none.
  const Rows loaded = known_types ? Rows() : loadTypes(repo, true);
  for (const Row& type : known_types ? *known_types : loaded) types[textOf(type, "id")] = &type;
  std::vector<std::string> lines;
  eachEvent(repo, kLineColumns, localIsoTime(from), localIsoTime(now + minutes(1)), repo.testMode(),
            [&](const ColumnReader& event) {
              // A record whose type isn't in the list still gets its line, only without the type's
              // field order.
              auto type = types.find(event.text(kTypeId));
              lines.push_back(journalLine(event, type == types.end() ? nullptr : type->second));
            });
  return lines;
}

std::optional<TimePoint> journalStartForQueue(const std::vector<QueuedReply>& queue) {
  std::optional<TimePoint> oldest;
  for (const QueuedReply& reply : queue) {
    auto at = parseIsoTime(reply.at);
    // A reply whose time can't be read is skipped; if none can be read, the result is empty, as
    // for an empty queue.
    if (at && (!oldest || *at < *oldest)) oldest = at;
  }
  if (!oldest) return std::nullopt;
  // An oldest reply from 15:00 gives 09:00. journalForContext uses that only if it lies before its
  // own 24-hour start.
  return *oldest - hours(6);
}

std::string stateBlocks(const Repository& repo, TimePoint now, const TurnContextInput& in) {
  std::vector<std::string> blocks;
  // Trimming serves only to tell a blank summary from a real one; the text goes in as it was
  // given.
  if (in.compactSummary && !trim(*in.compactSummary).empty()) {
    blocks.push_back("[Сжатое содержание разговора до этого места:\n" + *in.compactSummary + "]");
  }
  // The order of these calls is the order the model reads the blocks in.
  blocks.push_back(measuresBlock(repo));
  blocks.push_back(hypothesesBlock(repo));
  blocks.push_back(predictionsBlock(repo, now));
  if (in.goalsBlock) blocks.push_back(in.goalsBlock(repo, now));
  blocks.push_back(remindersBlock(repo, now));
  std::vector<std::string> present;
  for (std::string& block : blocks) {
    if (!block.empty()) present.push_back(std::move(block));
  }
  return joinText(present, "\n");
}

std::string turnPrefix(const Repository& repo, TimePoint now, const TurnContextInput& in) {
  std::string text;
  if (repo.testMode()) text += "[РЕЖИМ ТЕСТА: пользователь проверяет приложение, всё записанное помечается как тест]\n";
  // History carries the time of each user reply, so the model is told to count "сегодня" from the
  // reply's own date and not to copy such marks into its answers.
  text += "[Сейчас: " + localIsoTime(now) + ", " + dayLabel(localIsoTime(now), now) +
          ". В истории у реплик пользователя — когда сказано; «сегодня», «вчера», «утром» в них — от их даты, не от "
          "сегодняшней. В своих ответах таких меток не пиши.]";
  const std::vector<std::string> journal = journalForContext(repo, now, in.earliest, in.types);
  if (journal.empty()) {
    // An empty journal is said outright, so the model can tell "no records" from "no journal
    // given".
    text += "\n[Журнал за сутки пуст]";
  } else {
    text += "\n[Журнал за последние сутки:\n" + joinText(journal, "\n") + "]";
  }
  // The line feed belongs to the state text, so without any blocks the prefix ends right after the
  // journal.
  if (const std::string state = stateBlocks(repo, now, in); !state.empty()) text += "\n" + state;
  return text;
}

}  // namespace velun
