/*
 * Builds the journal screen's JSON for a period: labels, filter chips, day summaries, a money
 * total and one page of rows. Type rows first become a list of per-type settings, and a record
 * names its type by place in that list, so the list must keep its order from reading to rendering.
 * One read then yields narrow records for the whole period, oldest first, and full rows for the
 * page, in the order shown. Totals, summaries and badges come from the narrow records, so paging
 * doesn't change them. Badges are laid over the finished rows last, since the record compared
 * against may be off the page.
 */
#include "core/journal/journal_view.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/text_map.hpp"
#include "core/common/time.hpp"
#include "core/journal/event_line.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/journal_period.hpp"
#include "core/journal/journal_records.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

// Halves go away from zero: 0.25 gives 0.3 and -0.25 gives -0.3.
double round1(double value) { return std::round(value * 10) / 10; }

const Json* mainField(const Json& type) { return findField(type, textOf(type, "main_field")); }

// Empty when the main field isn't found; withUnit then appends nothing, and viewTypes doesn't
// count the type as money.
std::string mainUnit(const Json& type) {
  const Json* field = mainField(type);
  return field ? textOf(*field, "unit") : std::string();
}

std::string withUnit(const std::string& text, const std::string& unit) { return unit.empty() ? text : text + " " + unit; }

std::string signedNumber(double value) { return (value > 0 ? "+" : "") + formatNumber(value, 1); }

// "Допущено, не измерено: количество, время, сила".
std::string assumedTip(const Json& assumed, const Json& type) {
  // Three codes stand for parts of the record itself and have fixed words. Another code is looked
  // up among the type's fields and shown by its lower-cased name, or as the bare code when no
  // field matches.
  std::string parts;
  for (const Json& code : assumed) {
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

// Empty when the record has no start or when either end can't be read. A span of 8 h 30 min shows
// 8.5 hours; with a value of 300 and the aggregate "hour_day" it also shows 35.3 per hour.
std::string spanText(std::string_view at_from, const JournalRecord& record, const Json& type) {
  if (at_from.empty()) return {};
  auto from = parseIsoTime(at_from);
  if (!from || !record.at) return {};
  const double hours = std::chrono::duration<double>(*record.at - *from).count() / 3600.0;
  std::string text = " · с " + clockTime(*from) + " · " + formatNumber(round1(hours), 1) + " ч";
  // The rate divides by the unrounded hours, and the check on them keeps a span of no length out
  // of the division.
  if (textOf(type, "aggregate") == "hour_day" && record.value && hours > 0) {
    text += " · " + formatNumber(round1(*record.value / hours), 1) + "/ч";
  }
  return text;
}

// What the records of one type on one day add up to, gathered in one pass.
struct DayOfType {
  // `records` counts each record added, `numbers` just those with a value, so a mean isn't diluted
  // by records without one.
  size_t records = 0;
  size_t numbers = 0;
  double sum = 0, min = 0, max = 0, first = 0;

  void add(std::optional<double> value) {
    ++records;
    if (!value) return;
    // The first number seeds the extremes; starting from the zeros above, 5 and 7 would give a
    // minimum of 0.
    if (numbers == 0) min = max = first = *value;
    min = std::min(min, *value);
    max = std::max(max, *value);
    sum += *value;
    ++numbers;
  }
};

// The wording follows the type's aggregate. A summed type shows its total: three records with 200,
// 300 and no value give "3 зап." and 500. With the aggregate "none" or empty, several numbers show
// their count, mean and range, and a single number is shown as it is. Without numbers only the
// record count is left, and a lone record gives empty text.
std::string summaryText(const DayOfType& day, const Json& type) {
  const size_t n = day.records;
  const std::string unit = mainUnit(type);
  if (day.numbers == 0) return n > 1 ? std::to_string(n) + " зап." : std::string();
  if (textOf(type, "aggregate") != "none" && !textOf(type, "aggregate").empty()) {
    return (n > 1 ? std::to_string(n) + " зап. · " : std::string()) + withUnit(formatNumber(day.sum, 2), unit);
  }
  if (day.numbers > 1) {
    // The count here is of numbers, not records: 5, 7 and 6.5 plus a record without a value read
    // as 3 measurements with a mean of 6.2.
    return std::to_string(day.numbers) + " зам. · ср " +
           formatNumber(round1(day.sum / static_cast<double>(day.numbers)), 1) + " (" + formatNumber(day.min, 2) + "–" +
           formatNumber(day.max, 2) + ")" + (unit.empty() ? "" : " " + unit);
  }
  return withUnit(formatNumber(day.first, 2), unit);
}

// A type as the journal uses it, looked up once per view instead of once per record.
struct TypeOfView {
  // Points into the type rows given to viewTypes, as `categoryField` does, so those rows must
  // outlive the view.
  const Json* type = nullptr;
  bool shown = false;
  bool money = false;
  const Json* categoryField = nullptr;  // the first choice field of a money type
  std::optional<double> thresholdAbs, thresholdRel;
  std::string lowerName;
  std::optional<EventLineFormat> line;  // for the types shown
};

// A record's change against the previous one of its type with a number.
struct Badge {
  double delta = 0;
  bool significant = false;
};

// A missing key and a value that isn't a number both give none, which badgesOf reads as "no such
// threshold".
std::optional<double> numberIn(const Json& type, const char* key) {
  const auto found = type.find(key);
  return found != type.end() && found->is_number() ? std::optional<double>(found->get<double>()) : std::nullopt;
}

// Sums the money records by category and overall; records of other types and those without a value
// add nothing. It reads the category from the record's data text, so `keepData` must have asked
// for that text, or each sum would land under "без категории".
std::string moneyTotal(const std::vector<JournalRecord>& records, const std::vector<TypeOfView>& types) {
  std::map<std::string, double> by_category;
  double total = 0;
  bool has_money_type = false;
  for (const JournalRecord& record : records) {
    const TypeOfView& type = types[record.type];
    if (!type.money) continue;
    has_money_type = true;
    if (!record.value) continue;
    std::string category = "без категории";
    if (type.categoryField) {
      const Json data = parseJson(record.data);
      const std::string code = textOf(*type.categoryField, "code");
      if (data.is_object() && data.contains(code) && data[code].is_string() && !data[code].get<std::string>().empty()) {
        category = data[code];
      }
    }
    by_category[category] += *record.value;
    total += *record.value;
  }
  // Rounding to kopecks comes before the zero check, so sums that cancel out but for a
  // floating-point remainder, such as 0.3 - 0.1 - 0.2, give no total line.
  total = std::round(total * 100) / 100;
  if (!has_money_type || total == 0) return {};
  std::vector<std::pair<std::string, double>> sorted(by_category.begin(), by_category.end());
  // Largest sum first; equal sums keep the map's order by category name, so the text doesn't vary
  // between calls.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string text = "Итого: " + formatNumber(total, 2) + " ₽";
  for (const auto& [category, sum] : sorted) text += " · " + category + " " + formatNumber(sum, 2) + " ₽";
  return text;
}

// The program's types as this view uses them, with the filter chips they make.
struct ViewTypes {
  std::vector<TypeOfView> list;
  TextMap<size_t> index;  // id → place in `list`
  Json chips = Json::array({Json{{"group", ""}, {"label", "Всё"}}});
};

// Keeps one entry per type row at the same place, including types that aren't shown, so a place
// found through `index` fits both lists.
ViewTypes viewTypes(const Rows& type_rows, const std::string& group) {
  ViewTypes types;
  types.list.resize(type_rows.size());
  std::vector<std::string> groups;
  for (size_t n = 0; n < type_rows.size(); ++n) {
    const Json& type = type_rows[n];
    TypeOfView& view = types.list[n];
    view.type = &type;
    // Without a group the type's own "in_all" flag decides; with one, just the types of that group
    // are shown.
    view.shown = group.empty() ? flagOf(type, "in_all") : typeGroup(type) == group;
    if (view.shown) view.line.emplace(type);
    view.money = mainUnit(type) == "₽";
    for (const Json& field : fieldsOf(type)) {
      if (textOf(field, "kind") != "enum") continue;
      view.categoryField = &field;
      break;
    }
    view.thresholdAbs = numberIn(type, "threshold_abs");
    view.thresholdRel = numberIn(type, "threshold_rel");
    view.lowerName = toLowerText(textOf(type, "name"));
    types.index.emplace(textOf(type, "id"), n);
    // This skips the chip alone: the type already has its entry and can still be shown. Chips
    // follow the order in which groups first appear.
    if (!flagOf(type, "in_filter")) continue;
    const std::string chip = typeGroup(type);
    if (std::find(groups.begin(), groups.end(), chip) != groups.end()) continue;
    groups.push_back(chip);
    types.chips.push_back({{"group", chip}, {"label", chip}});
  }
  return types;
}

// One line per day with records: what each type added up to that day.
Json daySummaries(const std::vector<JournalRecord>& records, const std::vector<TypeOfView>& types, bool newest_first) {
  std::map<std::string, std::vector<DayOfType>> by_day;  // day → per type
  LocalDayCursor days;
  const std::string* last_day = nullptr;
  std::vector<DayOfType>* last = nullptr;
  for (const JournalRecord& record : records) {
    // A record without a readable time belongs to no day, so it is missing from the summaries
    // though it still counts as a row.
    if (!record.at) continue;
    const std::string& day = days.of(*record.at);
    // Neighbouring records mostly share a day, so the map is searched just when the day changes.
    // The kept pointers stay valid because std::map doesn't move its entries when others are
    // added.
    if (!last || *last_day != day) {
      auto [place, added] = by_day.try_emplace(day);
      // A new day gets a slot for each type at once, which lets the record's type place index it
      // directly.
      if (added) place->second.resize(types.size());
      last_day = &place->first;
      last = &place->second;
    }
    (*last)[record.type].add(record.value);
  }
  Json summaries = Json::array();
  for (const auto& [day, of_types] : by_day) {
    Json parts = Json::array();
    for (size_t n = 0; n < types.size(); ++n) {
      if (of_types[n].records == 0) continue;
      parts.push_back({{"type", types[n].lowerName}, {"text", summaryText(of_types[n], *types[n].type)}});
    }
    summaries.push_back({{"day", day}, {"label", shortDayLabel(*parseIsoTime(day))}, {"parts", std::move(parts)}});
  }
  // The map walks its days in ascending order, so they need turning round when the newest come
  // first.
  if (newest_first) std::reverse(summaries.begin(), summaries.end());
  return summaries;
}

// Significance of each record against the previous one of its type with a number.
std::vector<std::optional<Badge>> badgesOf(const std::vector<JournalRecord>& records,
                                           const std::vector<TypeOfView>& types) {
  // Relies on the records being oldest first, and keeps the last number seen for each type. The
  // first number of a type in the period gets no badge, even if older records exist before the
  // period.
  std::vector<std::optional<Badge>> badges(records.size());
  std::vector<std::optional<double>> previous(types.size());
  for (size_t n = 0; n < records.size(); ++n) {
    const TypeOfView& type = types[records[n].type];
    const std::optional<double> value = records[n].value;
    // A record without a value leaves `previous` untouched, so the next one is compared with the
    // last real number.
    if ((!type.thresholdAbs && !type.thresholdRel) || !value) continue;
    std::optional<double>& last = previous[records[n].type];
    if (last) {
      const double delta = round1(*value - *last);
      // An absolute threshold wins over a relative one, which is taken of the mean of the two
      // values. With 5 before, 6 now and a relative threshold of 0.15, the limit is 0.825, so a
      // change of 1 is significant. The change is rounded to a tenth before it is compared.
      const bool significant = type.thresholdAbs ? std::abs(delta) >= *type.thresholdAbs
                                                 : std::abs(delta) >= *type.thresholdRel * (*value + *last) / 2;
      badges[n] = Badge{delta, significant};
    }
    last = value;
  }
  return badges;
}

Json badgeOf(const Badge& badge) {
  return {{"significant", badge.significant},
          {"text", signedNumber(badge.delta) + (badge.significant ? " значимо" : " шум")}};
}

// A row of the page straight from its columns; the badge comes once every record has been read. Rows of
// a period longer than a day carry their day, which the page shows above each day's first row.
Json rowOf(const ColumnReader& columns, const JournalRecord& record, const TypeOfView& of_type, bool dated) {
  const Json& type = *of_type.type;
  const Json data = parseJsonOr(columns.text(kJournalData), Json::object());
  const Json amount = columns.value(kJournalAmount), value = columns.value(kJournalValue);
  const std::string_view item = columns.text(kJournalItemName);
  const std::string_view assumed = columns.text(kJournalAssumed);
  const std::string_view quote = columns.text(kJournalQuote);
  Json row = Json::object();
  // Keys are added in their sorted order, so each lands at the end without a search.
  auto& fields = row.get_ref<Json::object_t&>();
  // Comparing with the literal "[]" spares parsing the column for rows with nothing assumed.
  fields.emplace_hint(fields.end(), "assumedTip",
                      assumed.empty() || assumed == "[]" ? std::string()
                                                         : assumedTip(parseJsonOr(assumed, Json::array()), type));
  // Holds the key's place with null; journalView overwrites it for rows that have a badge.
  fields.emplace_hint(fields.end(), "badge", nullptr);
  fields.emplace_hint(fields.end(), "day", dated && record.at ? Json(shortDayLabel(*record.at)) : Json());
  fields.emplace_hint(fields.end(), "id", columns.value(kJournalId));
  fields.emplace_hint(fields.end(), "imported", columns.text(kJournalOrigin) == "import");
  fields.emplace_hint(fields.end(), "itemId", columns.value(kJournalItemId));
  fields.emplace_hint(fields.end(), "itemTip",
                      item.empty() ? Json() : Json("Открыть «" + std::string(item) + "» в справочнике"));
  // `line` is filled for shown types alone, so this relies on `typeOf` having skipped the records
  // of the others.
  fields.emplace_hint(fields.end(), "line",
                      of_type.line->line({data, item, amount, columns.text(kJournalAmountUnit), value}));
  fields.emplace_hint(fields.end(), "quote", quote.empty() ? Json() : Json("«" + std::string(quote) + "»"));
  fields.emplace_hint(fields.end(), "span", spanText(columns.text(kJournalAtFrom), record, type));
  fields.emplace_hint(fields.end(), "test", columns.integer(kJournalIsTest) != 0);
  fields.emplace_hint(fields.end(), "time", record.at ? clockTime(*record.at) : std::string());
  return row;
}

}  // namespace

// The request to show test rows wins over the count; when they are hidden and the count is zero,
// there is no note.
Json testNote(bool shown, long long hidden) {
  if (shown) return {{"text", "Показаны и тестовые · "}, {"link", "скрыть"}, {"shown", true}};
  if (hidden > 0) return {{"text", "Скрыто тестовых: " + std::to_string(hidden) + " · "}, {"link", "показать"}, {"shown", false}};
  return nullptr;
}

Json journalView(const Repository& repo, const JournalQuery& query, TimePoint now) {
  // One state of the file for the types and the records.
  return repo.db().readSnapshot([&] {
    const JournalPeriod range = journalPeriod(query.period, query.anchor, now);
    // The query below holds views of these strings, so they must live until readJournal returns.
    const std::string from = localIsoTime(range.from), to = localIsoTime(range.to);
    // Held for the whole view, because `types` points into these rows.
    const std::shared_ptr<const Rows> type_rows = sharedTypes(repo);
    const ViewTypes types = viewTypes(*type_rows, query.group);

    const bool with_test = query.showTest || repo.testMode();
    const bool money_total = !query.group.empty();
    JournalReadQuery asked;
    asked.from = from;
    asked.to = to;
    asked.withTest = with_test;
    asked.newestFirst = query.newestFirst;
    asked.offset = query.rowsOffset;
    asked.limit = query.rowsLimit;
    asked.typeOf = [&](std::string_view type_id) -> std::optional<size_t> {
      const auto type = types.index.find(type_id);
      if (type == types.index.end() || !types.list[type->second].shown) return std::nullopt;
      return type->second;
    };
    // The data text is needed just for the categories of the money total, which exists only when a
    // group is chosen, so other records go without it.
    asked.keepData = [&](size_t type) { return money_total && types.list[type].money; };
    Json rows = Json::array();
    const bool dated = range.period != "day";
    asked.pageRow = [&](const ColumnReader& columns, const JournalRecord& record) {
      rows.push_back(rowOf(columns, record, types.list[record.type], dated));
    };
    const JournalRead found = readJournal(repo, asked);
    const std::vector<JournalRecord>& records = found.records;

    Json view = {{"period", range.period},      {"label", range.label}, {"canGoForward", range.canGoForward},
                 {"from", from},                {"to", to},             {"group", query.group},
                 {"newestFirst", query.newestFirst}, {"chips", types.chips}};
    view["test"] = testNote(with_test, found.hiddenTests);
    const std::string total = money_total ? moneyTotal(records, types.list) : std::string();
    view["total"] = total.empty() ? Json() : Json(total);
    view["anchor"] = localDate(query.anchor);
    // The report opens the day on screen in the day period, otherwise today.
    view["reportDay"] = localDate(range.period == "day" ? query.anchor : now);
    view["sort"] = query.newestFirst
                       ? Json{{"label", "↓ сначала новые"}, {"tip", "Сейчас сверху новые — нажми, чтобы сверху были старые"}}
                       : Json{{"label", "↑ сначала старые"}, {"tip", "Сейчас сверху старые — нажми, чтобы сверху были новые"}};
    view["summaries"] = range.period == "day" ? Json::array() : daySummaries(records, types.list, query.newestFirst);

    // Only the page was read in full; the order shown runs backwards when the newest come first.
    const std::vector<std::optional<Badge>> badges = badgesOf(records, types.list);
    const size_t count = records.size();
    for (size_t n = 0; n < rows.size(); ++n) {
      // Turns a row's place on the page into its place among the records, which stay oldest first.
      // With 50 records, newest first and the page starting at 20, row 3 is record 50 - 1 - 23 =
      // 26.
      const size_t place = query.newestFirst ? count - 1 - (found.pageStart + n) : found.pageStart + n;
      if (badges[place]) rows[n]["badge"] = badgeOf(*badges[place]);
    }
    view["rows"] = std::move(rows);
    view["rowCount"] = count;
    view["offset"] = found.pageStart;
    view["more"] = found.pageStart + found.pageRows < count;
    view["empty"] = range.period == "day" ? "За этот день записей нет." : "За этот период записей нет.";
    return view;
  });
}

}  // namespace velun
