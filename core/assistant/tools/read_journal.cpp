/*
 * Answers a question about the journal for a period, as one line per record or as figures per day.
 * The arguments become a half-open time range and optional filters by type and name; unusable ones
 * are refused before any record is read. The records found are filtered in memory, counted in a
 * heading and passed either to the daily summary or to the list. The list is limited in length,
 * the summary is not.
 */
#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "core/assistant/tools/journal_tools.hpp"
#include "core/assistant/tools/tool_rules.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

// The notice in readJournal spells this number out in its text, so the two have to change
// together.
constexpr size_t kListLimit = 300;

struct Period {
  TimePoint from;
  TimePoint to;  // exclusive
};

// "YYYY-MM-DD" with an optional time after "T" or a space; whether a time came with it.
std::optional<std::pair<TimePoint, bool>> readDay(const std::string& text) {
  // A full date takes ten characters, so shorter text cannot hold one.
  if (text.size() < 10) return std::nullopt;
  auto at = parseIsoTime(text);
  if (!at) return std::nullopt;
  // "2025-03-05" has exactly ten characters and gives false; "2025-03-05T08:00" has sixteen and
  // gives true.
  return std::make_pair(*at, text.size() > 10);
}

// An unreadable time gives an empty string, so the record still gets its line.
std::string dayAndTime(std::string_view iso) {
  auto at = parseIsoTime(iso);
  return at ? dayMonth(*at) + " " + clockTime(*at) : std::string();
}

std::string shownValue(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "да" : "нет";
  if (value.is_number()) return formatNumber(value.get<double>());
  return valueText(value);
}

// "[a1b2c3d4] 05.03 08:00 (с 04.03 23:00) Сон 7 ч (what=проснулся) — note".
std::string listLine(const Row& event) {
  std::string line = idTag(event) + " " + dayAndTime(textOf(event, "at"));
  if (const std::string from = textOf(event, "at_from"); !from.empty()) line += " (с " + dayAndTime(from) + ")";
  line += " " + textOf(event, "type_name");
  if (const std::string name = textOf(event, "item_name"); !name.empty()) line += " " + name;
  if (auto amount = parseNumber(event.value("amount", Json()))) {
    line += " " + formatNumber(*amount);
    if (const std::string unit = textOf(event, "amount_unit"); !unit.empty()) line += " " + unit;
  }
  std::string fields;
  const Json data = event.value("data", Json::object());
  for (const auto& [code, value] : data.items()) {
    // Null fields are skipped, but false and 0 are real values and are shown.
    if (value.is_null()) continue;
    fields += (fields.empty() ? "" : ", ") + code + "=" + shownValue(value);
  }
  if (!fields.empty()) line += " (" + fields + ")";
  if (const std::string note = trim(textOf(event, "note")); !note.empty()) line += " — " + note;
  return line;
}

// Prefers the main field inside the record's data and falls back to its `value` when that field is
// absent or not a number.
std::optional<double> mainNumber(const Row& event, const Json& type) {
  const Json& data = event.value("data", Json::object());
  const std::string main = textOf(type, "main_field");
  if (data.is_object() && data.contains(main)) {
    if (auto number = parseNumber(data[main])) return number;
  }
  return parseNumber(event.value("value", Json()));
}

std::string withUnit(const std::string& text, const std::string& unit) { return unit.empty() ? text : text + " " + unit; }

// "05.03 Еда: 3 зап., всего 120 г" or "05.03 Сахар: 2 зап., ср 6,5 (6–7) ммоль/л".
std::string dailyLine(const std::string& day, const Json& type, const Rows& events) {
  std::vector<double> values;
  // Records without a number still count in the total of entries but not in the sum or mean. Three
  // records of which two hold 6 and 7 give 3 entries with a mean of 6.5.
  for (const Row& event : events) {
    if (auto number = mainNumber(event, type)) values.push_back(*number);
  }
  std::string line = day + " " + textOf(type, "name") + ": " + std::to_string(events.size()) + " зап.";
  if (values.empty()) return line;
  const Json* main = findField(type, textOf(type, "main_field"));
  const std::string unit = main ? textOf(*main, "unit") : std::string();
  double sum = 0;
  for (double value : values) sum += value;
  const std::string aggregate = textOf(type, "aggregate");
  // These two kinds of aggregate are added up over the day; the others get a mean with the lowest
  // and highest value.
  if (aggregate == "day" || aggregate == "hour_day") return line + ", всего " + withUnit(formatNumber(sum, 1), unit);
  // `values` is not empty at this point, which both the dereferences and the division by its size
  // rely on.
  const auto [min, max] = std::minmax_element(values.begin(), values.end());
  return line + ", ср " +
         withUnit(formatNumber(sum / static_cast<double>(values.size()), 1) + " (" + formatNumber(*min, 1) + "–" +
                      formatNumber(*max, 1) + ")",
                  unit);
}

std::string dailyText(const Rows& events, const Rows& types) {
  // Days in order; within a day, types in their order.
  std::map<std::string, std::map<size_t, Rows>> by_day;
  // Labels are kept apart from the sorting key because day.month text sorts wrongly: "05.03" would
  // come before "28.02".
  std::map<std::string, std::string> labels;
  for (const Row& event : events) {
    auto at = parseIsoTime(textOf(event, "at"));
    if (!at) continue;
    const std::string date = localDate(*at);
    labels[date] = dayMonth(*at);
    // The size of the list stands for "not found", so a record whose type is not among `types`
    // gets no daily line.
    size_t type_idx = types.size();
    for (size_t idx = 0; idx < types.size(); ++idx) {
      if (types[idx]["id"] == event["type_id"]) type_idx = idx;
    }
    if (type_idx < types.size()) by_day[date][type_idx].push_back(event);
  }
  std::string text = "По дням:";
  for (const auto& [date, per_type] : by_day) {
    for (const auto& [type_idx, day_events] : per_type) text += "\n" + dailyLine(labels[date], types[type_idx], day_events);
  }
  return text;
}

}  // namespace

ToolResult readJournal(const Json& args, ToolContext& ctx) {
  const Repository& repo = ctx.repo;
  auto from = readDay(textArgument(args, "from"));
  if (!from) return refused("Нужно from — дата начала: YYYY-MM-DD.");
  // The end is exclusive, so the extra minute keeps a record stamped with the present moment
  // inside the period.
  Period period{from->first, ctx.now + std::chrono::minutes(1)};
  if (const std::string to_text = textArgument(args, "to"); !to_text.empty()) {
    auto to = readDay(to_text);
    // A day without a time is read whole, to its end.
    if (to) period.to = to->second ? to->first : localTimeOnDay(to->first, 0, 0, 1);
    // An unreadable end makes the period empty on purpose, so the check below refuses it.
    if (!to) period.to = period.from;
  }
  if (period.to <= period.from) return refused("to — дата конца (YYYY-MM-DD, включительно), позже from.");

  const Rows types = loadTypes(repo, true);
  const std::string type_code = textArgument(args, "type");
  // Points into `types`, which must stay unchanged while the pointer is in use.
  const Json* type = nullptr;
  if (!type_code.empty()) {
    for (const Row& candidate : types) {
      if (textOf(candidate, "code") == type_code) type = &candidate;
    }
    if (!type) {
      std::string codes;
      for (const Row& active : loadTypes(repo)) codes += (codes.empty() ? "" : ", ") + textOf(active, "code");
      return refused("Нет вида «" + type_code + "». Виды: " + codes + ".");
    }
  }
  const std::string item = textArgument(args, "item");
  // Part of a name is enough for a match, and an empty argument turns the filter off.
  const std::string wanted_item = normalizeText(item);

  Rows events;
  for (Row& event : listEvents(repo, localIsoTime(period.from), localIsoTime(period.to), repo.testMode())) {
    if (type && event["type_id"] != (*type)["id"]) continue;
    if (!wanted_item.empty() && normalizeText(textOf(event, "item_name")).find(wanted_item) == std::string::npos) continue;
    events.push_back(std::move(event));
  }

  // The exclusive end is stepped back so that the heading names the last day included: midnight of
  // 06.03 is shown as 05.03.
  std::string head = "Журнал " + dayMonth(period.from) + "–" + dayMonth(period.to - std::chrono::milliseconds(1));
  if (type) head += ", " + textOf(*type, "name");
  if (!item.empty()) head += ", «" + item + "»";
  head += ": записей " + std::to_string(events.size()) + ".";
  ToolResult result;
  if (events.empty()) {
    result.content = head + " Ничего нет.";
    return result;
  }
  // Branches off before the limit, so the figures cover all the records found.
  if (textArgument(args, "mode") == "daily") {
    result.content = head + "\n" + dailyText(events, types);
    return result;
  }
  result.content = head;
  if (events.size() > kListLimit) {
    result.content += "\nПоказаны последние 300 из " + std::to_string(events.size()) +
                      " — сузь период, вид (type) или имя (item), или возьми mode=daily.";
  }
  // Starts where the last 300 begin: with 450 records that is index 150. The comparison also keeps
  // the unsigned subtraction from wrapping round when there are fewer.
  for (size_t idx = events.size() > kListLimit ? events.size() - kListLimit : 0; idx < events.size(); ++idx) {
    result.content += "\n" + listLine(events[idx]);
  }
  return result;
}

}  // namespace velun
