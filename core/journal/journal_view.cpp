#include "core/journal/journal_view.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/event_line.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/journal_period.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

double round1(double value) { return std::round(value * 10) / 10; }

std::string groupOf(const Json& type) {
  const std::string grp = textOf(type, "grp");
  return grp.empty() ? textOf(type, "name") : grp;
}

const Json* mainField(const Json& type) { return findField(type, textOf(type, "main_field")); }

std::string mainUnit(const Json& type) {
  const Json* field = mainField(type);
  return field ? textOf(*field, "unit") : std::string();
}

std::optional<double> mainNumber(const Json& event) {
  const auto found = event.find("value");
  return found != event.end() && found->is_number() ? std::optional<double>(found->get<double>()) : std::nullopt;
}

std::string withUnit(const std::string& text, const std::string& unit) { return unit.empty() ? text : text + " " + unit; }

std::string signedNumber(double value) { return (value > 0 ? "+" : "") + formatNumber(value, 1); }

// "Допущено, не измерено: количество, время, сила".
std::string assumedTip(const Json& event, const Json& type) {
  std::string parts;
  for (const Json& code : event.value("assumed", Json::array())) {
    if (!code.is_string()) continue;
    const std::string name = code.get<std::string>();
    std::string part = name == "amount" ? "количество" : name == "at" ? "время" : name == "from" ? "начало отрезка" : "";
    if (part.empty()) {
      const Json* field = findField(type, name);
      part = field ? toLowerText(textOf(*field, "name")) : name;
    }
    parts += (parts.empty() ? "" : ", ") + part;
  }
  return parts.empty() ? std::string() : "Допущено, не измерено: " + parts;
}

std::string spanText(const Json& event, const Json& type) {
  auto from = parseIsoTime(textOf(event, "at_from"));
  auto to = parseIsoTime(textOf(event, "at"));
  if (!from || !to) return {};
  const double hours = std::chrono::duration<double>(*to - *from).count() / 3600.0;
  std::string text = " · с " + clockTime(*from) + " · " + formatNumber(round1(hours), 1) + " ч";
  if (textOf(type, "aggregate") == "hour_day" && mainNumber(event) && hours > 0) {
    text += " · " + formatNumber(round1(*mainNumber(event) / hours), 1) + "/ч";
  }
  return text;
}

// Significance of each record against the previous one of its type with a number.
std::map<std::string, Json> badges(const Rows& events, const std::map<std::string, Json>& types) {
  std::map<std::string, Json> result;
  std::map<std::string, double> previous;
  for (const Row& event : events) {
    const auto type = types.find(textOf(event, "type_id"));
    if (type == types.end()) continue;
    const Json& t = type->second;
    const bool has_abs = t.value("threshold_abs", Json()).is_number();
    const bool has_rel = t.value("threshold_rel", Json()).is_number();
    auto value = mainNumber(event);
    if ((!has_abs && !has_rel) || !value) continue;
    auto last = previous.find(type->first);
    if (last != previous.end()) {
      const double delta = round1(*value - last->second);
      const bool significant = has_abs ? std::abs(delta) >= t["threshold_abs"].get<double>()
                                       : std::abs(delta) >= t["threshold_rel"].get<double>() * (*value + last->second) / 2;
      result[textOf(event, "id")] = Json{{"text", signedNumber(delta) + (significant ? " значимо" : " шум")},
                                         {"significant", significant}};
    }
    previous[type->first] = *value;
  }
  return result;
}

std::string summaryText(const std::vector<const Row*>& day_events, const Json& type) {
  std::vector<double> values;
  for (const Row* event : day_events) {
    if (auto value = mainNumber(*event)) values.push_back(*value);
  }
  const size_t n = day_events.size();
  const std::string unit = mainUnit(type);
  if (values.empty()) return n > 1 ? std::to_string(n) + " зап." : std::string();
  if (textOf(type, "aggregate") != "none" && !textOf(type, "aggregate").empty()) {
    double sum = 0;
    for (double value : values) sum += value;
    return (n > 1 ? std::to_string(n) + " зап. · " : std::string()) + withUnit(formatNumber(sum, 2), unit);
  }
  if (values.size() > 1) {
    double sum = 0;
    for (double value : values) sum += value;
    const auto [min, max] = std::minmax_element(values.begin(), values.end());
    return std::to_string(values.size()) + " зам. · ср " + formatNumber(round1(sum / static_cast<double>(values.size())), 1) +
           " (" + formatNumber(*min, 2) + "–" + formatNumber(*max, 2) + ")" + (unit.empty() ? "" : " " + unit);
  }
  return withUnit(formatNumber(values.front(), 2), unit);
}

Json moneyTotal(const Rows& events, const std::map<std::string, Json>& types) {
  std::map<std::string, double> by_category;
  double total = 0;
  bool has_money_type = false;
  for (const Row& event : events) {
    const Json& type = types.at(textOf(event, "type_id"));
    if (mainUnit(type) != "₽") continue;
    has_money_type = true;
    auto value = mainNumber(event);
    if (!value) continue;
    std::string category = "без категории";
    for (const Json& field : fieldsOf(type)) {
      if (textOf(field, "kind") != "enum") continue;
      const Json& data = event.value("data", Json::object());
      const std::string code = textOf(field, "code");
      if (data.contains(code) && data[code].is_string() && !data[code].get<std::string>().empty()) category = data[code];
      break;
    }
    by_category[category] += *value;
    total += *value;
  }
  total = std::round(total * 100) / 100;
  if (!has_money_type || total == 0) return nullptr;
  std::vector<std::pair<std::string, double>> sorted(by_category.begin(), by_category.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string text = "Итого: " + formatNumber(total, 2) + " ₽";
  for (const auto& [category, sum] : sorted) text += " · " + category + " " + formatNumber(sum, 2) + " ₽";
  return text;
}

}  // namespace

Json testNote(bool shown, long long hidden) {
  if (shown) return {{"text", "Показаны и тестовые · "}, {"link", "скрыть"}, {"shown", true}};
  if (hidden > 0) return {{"text", "Скрыто тестовых: " + std::to_string(hidden) + " · "}, {"link", "показать"}, {"shown", false}};
  return nullptr;
}

Json journalView(const Repository& repo, const JournalQuery& query, TimePoint now) {
  const JournalPeriod range = journalPeriod(query.period, query.anchor, now);
  const std::string from = localIsoTime(range.from), to = localIsoTime(range.to);

  const Rows type_rows = loadTypes(repo);
  std::map<std::string, Json> types;
  Json chips = Json::array({Json{{"group", ""}, {"label", "Всё"}}});
  std::vector<std::string> groups;
  for (const Row& type : type_rows) {
    types[textOf(type, "id")] = type;
    if (!flagOf(type, "in_filter")) continue;
    const std::string group = groupOf(type);
    if (std::find(groups.begin(), groups.end(), group) != groups.end()) continue;
    groups.push_back(group);
    chips.push_back({{"group", group}, {"label", group}});
  }

  const bool with_test = query.showTest || repo.testMode();
  Rows all = listJournalEvents(repo, from, to, with_test);
  Rows events;
  for (Row& event : all) {
    const auto type = types.find(textOf(event, "type_id"));
    if (type == types.end()) continue;
    const bool shown = query.group.empty() ? flagOf(type->second, "in_all") : groupOf(type->second) == query.group;
    if (shown) events.push_back(std::move(event));
  }

  Json view = {{"period", range.period},      {"label", range.label}, {"canGoForward", range.canGoForward},
               {"from", from},                {"to", to},             {"group", query.group},
               {"newestFirst", query.newestFirst}, {"chips", chips}};
  const long long hidden = with_test ? 0 : countTestEvents(repo, from, to);
  view["test"] = testNote(with_test, hidden);
  view["total"] = query.group.empty() ? Json() : moneyTotal(events, types);
  view["anchor"] = localDate(query.anchor);
  // The report opens the day on screen in the day period, otherwise today.
  view["reportDay"] = localDate(range.period == "day" ? query.anchor : now);
  view["sort"] = query.newestFirst
                     ? Json{{"label", "↓ сначала новые"}, {"tip", "Сейчас сверху новые — нажми, чтобы сверху были старые"}}
                     : Json{{"label", "↑ сначала старые"}, {"tip", "Сейчас сверху старые — нажми, чтобы сверху были новые"}};

  Json summaries = Json::array();
  if (range.period != "day") {
    // Records are grouped by pointer: a year holds tens of thousands of them.
    std::map<std::string, std::map<std::string, std::vector<const Row*>>> by_day;  // day → type id → records
    for (const Row& event : events) {
      if (auto at = parseIsoTime(textOf(event, "at"))) by_day[localDate(*at)][textOf(event, "type_id")].push_back(&event);
    }
    for (auto& [day, day_types] : by_day) {
      Json parts = Json::array();
      for (const Row& type : type_rows) {
        const auto of_type = day_types.find(textOf(type, "id"));
        if (of_type == day_types.end()) continue;
        parts.push_back({{"type", toLowerText(textOf(type, "name"))}, {"text", summaryText(of_type->second, type)}});
      }
      summaries.push_back({{"day", day}, {"label", shortDayLabel(*parseIsoTime(day))}, {"parts", parts}});
    }
    if (query.newestFirst) std::reverse(summaries.begin(), summaries.end());
  }
  view["summaries"] = std::move(summaries);

  const auto significance = badges(events, types);
  // Only the page asked for is written out; the order shown runs backwards when the newest come first.
  const size_t count = events.size();
  const size_t first = std::min(query.rowsOffset, count);
  const size_t last = query.rowsLimit == 0 ? count : std::min(count, first + query.rowsLimit);
  Json rows = Json::array();
  for (size_t shown = first; shown < last; ++shown) {
    const Row& event = events[query.newestFirst ? count - 1 - shown : shown];
    const Json& type = types.at(textOf(event, "type_id"));
    const std::string item = textOf(event, "item_name");
    const std::string quote = textOf(event, "quote");
    auto badge = significance.find(textOf(event, "id"));
    rows.push_back({{"id", event["id"]},
                    {"time", clockTime(textOf(event, "at"))},
                    {"assumedTip", assumedTip(event, type)},
                    {"line", eventLine(event, type)},
                    {"itemId", event["item_id"]},
                    {"itemTip", item.empty() ? Json() : Json("Открыть «" + item + "» в справочнике")},
                    {"span", spanText(event, type)},
                    {"imported", textOf(event, "origin") == "import"},
                    {"quote", quote.empty() ? Json() : Json("«" + quote + "»")},
                    {"test", flagOf(event, "is_test")},
                    {"badge", badge == significance.end() ? Json() : badge->second}});
  }
  view["rows"] = std::move(rows);
  view["rowCount"] = count;
  view["offset"] = first;
  view["more"] = last < count;
  view["empty"] = range.period == "day" ? "За этот день записей нет." : "За этот период записей нет.";
  return view;
}

}  // namespace velun
