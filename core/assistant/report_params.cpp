/*
 * Turns the loose values given for a report into checked ones, together with the texts to show and
 * the time period they imply. resolveReportParams goes through the definition's parameters once,
 * picks the given value or the default, and converts it by kind. Parameters named date, from, to
 * and days are also remembered on the way, and the period is worked out from them after the loop,
 * so their order in the definition does not matter.
 */
#include "core/assistant/report_params.hpp"

#include "core/common/errors.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/items.hpp"
#include "core/journal/journal_period.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

std::string typeIdOf(const Repository& repo, const std::string& code) {
  for (const Row& type : loadTypes(repo, true)) {
    if (textOf(type, "code") == code) return textOf(type, "id");
  }
  return {};
}

}  // namespace

// Joins the part of shortDayLabel before its comma with the part of dayInWords after its ", ", so
// both helpers must keep that separator.
std::string reportDayLabel(TimePoint day) {
  const std::string weekday = shortDayLabel(day);
  const std::string words = dayInWords(day);
  return weekday.substr(0, weekday.find(',')) + ", " + words.substr(words.find(", ") + 2);
}

std::optional<TimePoint> reportParamDay(const Json& value, TimePoint now) {
  if (value.is_null()) return startOfLocalDay(now);
  if (!value.is_string()) return std::nullopt;
  const std::string text = trim(value.get<std::string>());
  if (text.empty() || text == "today") return startOfLocalDay(now);
  // Checks length and dashes before cutting: "2025-3-5" is refused, while "2025-03-05T10:00"
  // passes and loses its time.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto day = parseIsoTime(text.substr(0, 10));
  return day ? std::optional<TimePoint>(startOfLocalDay(*day)) : std::nullopt;
}

ReportParams resolveReportParams(const Repository& repo, const Json& definition, const Json& given, TimePoint now) {
  ReportParams resolved;
  const Json params = definition.is_object() ? definition.value("params", Json::array()) : Json::array();
  std::optional<TimePoint> date, from_day, to_day;
  std::optional<double> days;
  for (const Json& param : params.is_array() ? params : Json::array()) {
    const std::string name = textOf(param, "name");
    const std::string kind = textOf(param, "kind");
    const std::string label = textOf(param, "label").empty() ? name : textOf(param, "label");
    // A given null falls back to the default, but a given empty string does not: it means today
    // for a date, no value for a number and an error for an item.
    Json value = given.is_object() && given.contains(name) && !given[name].is_null() ? given[name]
                                                                                      : param.value("default", Json());
    Json& stored = resolved.values[name];
    Json& shown = resolved.labels[name];
    if (kind == "date") {
      const auto day = reportParamDay(value, now);
      if (!day) throw UserError(label + ": дата YYYY-MM-DD");
      stored = localDate(*day);
      shown = reportDayLabel(*day);
      if (name == "date") date = day;
      if (name == "from") from_day = day;
      if (name == "to") to_day = day;
    } else if (kind == "item") {
      const std::string text = value.is_string() ? trim(value.get<std::string>()) : std::string();
      if (text.empty()) throw UserError("Выбери: " + label);
      // The program's own lookup goes first; the search within the parameter's type, food unless
      // stated, runs when that finds nothing.
      std::optional<Row> item = findProgramItem(repo, text);
      if (!item) {
        const std::string type_id = typeIdOf(repo, textOf(param, "type").empty() ? "food" : textOf(param, "type"));
        if (!type_id.empty()) item = findItem(repo, type_id, text);
      }
      if (!item) throw UserError("«" + text + "» в справочнике нет");
      stored = (*item)["id"];
      shown = (*item)["name"];
    } else if (kind == "number") {
      const bool empty = value.is_null() || (value.is_string() && trim(value.get<std::string>()).empty());
      if (empty) {
        stored = nullptr;
        shown = "";
      } else {
        const auto number = parseNumber(value);
        if (!number) throw UserError(label + ": число");
        stored = *number;
        shown = formatNumber(*number, 2);
        if (name == "days") days = number;
      }
    } else {
      stored = value.is_string() ? value : Json();
      shown = value.is_string() ? value : Json("");
    }
  }
  // The first match wins: `date`, then `from`/`to`, then `days`. The end is exclusive, so `to` =
  // 2025-03-05 ends at midnight starting 6 March and keeps the whole of the 5th.
  if (date) {
    resolved.from = *date;
    resolved.to = localTimeOnDay(*date, 0, 0, 1);
  } else if (from_day || to_day) {
    resolved.from = from_day;
    if (to_day) resolved.to = localTimeOnDay(*to_day, 0, 0, 1);
  } else if (days && *days > 0) {
    // Calendar days back from tomorrow's midnight: a week over a clock change is not 7 × 24 hours.
    resolved.to = localTimeOnDay(now, 0, 0, 1);
    // With 7 days on 10 March the end is 11 March 00:00 and the start 4 March 00:00, which is
    // seven days including today. A fraction is cut, so 2.9 counts as 2.
    resolved.from = localTimeOnDay(*resolved.to, 0, 0, -static_cast<int>(*days));
  }
  return resolved;
}

}  // namespace velun
