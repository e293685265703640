/*
 * Turns stored report definitions and built reports into the JSON the screens show: a list to
 * choose from, a settings list, the parameter controls and the page itself. The two lists seed the
 * built-in reports before reading, so they take a writable repository, while the controls and the
 * page work on a const one. The page parses the stored definition, fills its controls, stops at an
 * item nobody has chosen yet, and then builds the report. User and database errors raised by the
 * build come back as a status text with the error flag set.
 */
#include "core/assistant/report_view.hpp"

#include <algorithm>

#include "core/assistant/report_definitions.hpp"
#include "core/assistant/report_params.hpp"
#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/items.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/database.hpp"
#include "core/storage/prompts.hpp"

namespace velun {
namespace {

// Names of a type's items in Russian alphabetical order ("ё" with "е", case ignored).
Json itemOptions(const Rows& items, const std::string& type_code) {
  // The rows are held by pointer into `items`, which stays unchanged here, and each is paired with
  // its normalized name so the sort does not normalize again on every comparison.
  std::vector<std::pair<std::string, const Row*>> sorted;
  for (const Row& item : items) {
    if (textOf(item, "type_code") == type_code) sorted.emplace_back(normalizeText(textOf(item, "name")), &item);
  }
  // Only the keys are compared, so names that normalize alike keep the order of `items`; comparing
  // whole pairs would order them by address.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json options = Json::array();
  for (const auto& [key, item] : sorted) options.push_back({{"id", (*item)["id"]}, {"name", (*item)["name"]}});
  return options;
}

}  // namespace

std::string reportLabel(const Json& definition) {
  // A name of blanks alone counts as none and lets the title take over. No parameter values are
  // known here, so the callback answers "…" for whichever placeholder it is asked about.
  if (!trim(textOf(definition, "name")).empty()) return trim(textOf(definition, "name"));
  if (!trim(textOf(definition, "title")).empty()) {
    return fillPlaceholders(trim(textOf(definition, "title")), [](const std::string&) { return std::string("…"); });
  }
  // The code ("report:day") is the definition's key, not a name to show.
  return "Отчёт без названия";
}

Json reportChoices(Repository& repo, std::string_view kind) {
  seedReports(repo);
  Json reports = Json::array();
  for (const Json& report : listReports(repo)) {
    const std::string code = textOf(report, "code");
    const bool broken = !memberOf(report, "errors").empty();
    // A broken definition may still read as JSON and carry its name.
    const Json definition = broken ? parseJsonOr(getPrompt(repo, code), Json::object()) : report["def"];
    // If even the second parse fails, the definition is an empty object and the label reads "Отчёт
    // без названия — ошибка".
    Json params = Json::array();
    for (const Json& param : memberOf(definition, "params")) {
      params.push_back({{"name", textOf(param, "name")}, {"kind", textOf(param, "kind")}});
    }
    reports.push_back({{"code", code},
                       {"label", reportLabel(definition) + (broken ? " — ошибка" : "")},
                       {"params", std::move(params)}});
  }
  std::string chosen = std::string(kReportPrefix) + std::string(kind.empty() ? "day" : kind);
  const bool found = std::any_of(reports.begin(), reports.end(), [&](const Json& r) { return textOf(r, "code") == chosen; });
  // A kind without a report of its own falls back to the first one listed. With no reports at all
  // the string stays empty and goes out as null, not as "".
  if (!found) chosen = reports.empty() ? std::string() : textOf(reports.front(), "code");
  return {{"reports", std::move(reports)}, {"chosen", chosen.empty() ? Json() : Json(chosen)}};
}

Json reportSettingsList(Repository& repo) {
  seedReports(repo);
  Json rows = Json::array();
  for (const Json& report : listReports(repo)) {
    const std::string code = report["code"];
    const bool broken = !report["errors"].empty();
    // A broken definition is not parsed again here as it is in reportChoices, so it shows the
    // default label and an empty description, and the `broken` flag tells it apart.
    const Json definition = broken ? Json::object() : report["def"];
    // The kind is the code without its prefix: "report:day" gives "day". This relies on each
    // listed code carrying the prefix.
    rows.push_back({{"code", code},
                    {"label", reportLabel(definition)},
                    {"kind", code.substr(kReportPrefix.size())},
                    {"broken", broken},
                    {"revisions", "ревизий " + std::to_string(report["revisions"].get<long long>())},
                    {"description", definition.value("description", std::string())}});
  }
  return {{"reports", std::move(rows)},
          {"hint",
           "Отчёты живут в программе дневника: параметры, условия расчёта, блоки и промпт для комментария ИИ. "
           "Правки — ревизиями, отчёты уходят в экспорт профиля. Внешней программе они доступны через локальный API."}};
}

Json reportControls(const Repository& repo, const Json& definition, const Json& values, TimePoint now) {
  Json controls = Json::array();
  // Read on the first item parameter and reused by later ones, so a definition without such a
  // parameter costs no catalogue query.
  std::optional<Rows> items;
  const TimePoint today = startOfLocalDay(now);
  for (const Json& param : memberOf(definition, "params")) {
    const std::string name = textOf(param, "name");
    const std::string kind = textOf(param, "kind");
    const std::string label = textOf(param, "label").empty() ? name : textOf(param, "label");
    const Json& given = memberOf(values, name);
    Json control = {{"name", name}, {"kind", kind}, {"label", label}};
    if (kind == "date") {
      // The default counts only when no value was given; a given value that cannot be read as a
      // day leads to the else branch, not back to the default.
      const auto day = reportParamDay(given.is_null() ? param.value("default", Json()) : given, now);
      if (day) {
        // With today the 10th, the 9th gets the 8th and the 10th as neighbours, while the 10th
        // gets the 9th and a null `next`.
        control["value"] = localDate(*day);
        control["text"] = reportDayLabel(*day);
        control["prev"] = localDate(localTimeOnDay(*day, 0, 0, -1));
        // Never past today: a day without records yet says nothing.
        control["next"] = *day < today ? Json(localDate(localTimeOnDay(*day, 0, 0, 1))) : Json();
      } else {
        // The unreadable value is handed back as it came, with no neighbours to step to.
        control["value"] = given;
        control["text"] = given.is_string() ? given : Json("");
        control["prev"] = nullptr;
        control["next"] = nullptr;
      }
    } else if (kind == "item") {
      if (!items) items = listItems(repo);
      control["value"] = given.is_string() ? given : Json("");
      control["placeholder"] = textOf(param, "label").empty() ? "Выбери" : textOf(param, "label");
      control["options"] = itemOptions(*items, textOf(param, "type").empty() ? "food" : textOf(param, "type"));
    } else {
      const Json& shown = given.is_null() ? memberOf(param, "default") : given;
      // Strings pass unchanged and numbers become text; a boolean, an object or null shows as an
      // empty field. `numeric` follows the declared kind, not the type of the value.
      control["value"] = shown.is_string() ? shown : shown.is_number() ? Json(formatNumber(shown.get<double>(), 2)) : Json("");
      control["numeric"] = kind == "number";
    }
    controls.push_back(std::move(control));
  }
  return controls;
}

Json reportPageView(const Repository& repo, std::string_view code, const Json& values, const ReportBuildOptions& options,
                    const std::function<void(BuiltReport&)>& then) {
  // All keys are set up front, so each early return below has the same shape as a finished page.
  Json view = {{"code", code}, {"title", nullptr}, {"html", nullptr}, {"status", ""}, {"error", false},
               {"controls", Json::array()}, {"from", nullptr}, {"to", nullptr}};
  const ParsedReportDefinition parsed = parseReportDefinition(getPrompt(repo, code));
  if (!parsed.def) {
    view["status"] = parsed.errors.empty() ? std::string("Такого отчёта в программе нет.")
                                           : "Определение с ошибками: " + joinText(parsed.errors, "; ") + " — «Настроить».";
    view["error"] = true;
    return view;
  }
  // Filled before the checks that may stop the page, so the person still has the inputs to correct
  // a missing item or a failed build.
  view["controls"] = reportControls(repo, *parsed.def, values, options.now);
  // An empty product is a question to the person, not a failure.
  for (const Json& param : memberOf(*parsed.def, "params")) {
    if (textOf(param, "kind") != "item") continue;
    const Json& given = memberOf(values, textOf(param, "name"));
    if (!given.is_string() || trim(given.get<std::string>()).empty()) {
      view["status"] = "Выбери: " + (textOf(param, "label").empty() ? textOf(param, "name") : textOf(param, "label"));
      return view;
    }
  }
  std::optional<BuiltReport> report;
  // Only these two error types become a status; others pass up. The callback runs after the try
  // block, so its exceptions are not turned into a status either.
  try {
    report = buildReport(repo, code, values, options);
  } catch (const UserError& error) {
    view["status"] = error.what();
    view["error"] = true;
    return view;
  } catch (const DatabaseError& error) {
    view["status"] = error.what();
    view["error"] = true;
    return view;
  }
  if (then) then(*report);
  view["title"] = report->title;
  // The html is moved out, so the callback has to run before this point and the report's html must
  // not be read after it.
  view["html"] = std::move(report->html);
  view["from"] = report->from;
  view["to"] = report->to;
  return view;
}

std::string commentStatus(const ReportComment& comment) {
  std::string status = "Комментарий готов";
  // A zero cost is left out of the line instead of being shown as a price.
  if (comment.cost > 0) status += " · " + formatRubles(comment.cost);
  if (!comment.unknownNumbers.empty()) status += " · есть числа не из данных — помечены в отчёте";
  return status;
}

ReportCommentText commentText(const ReportComment& comment) {
  return {comment.text, comment.model, comment.unknownNumbers};
}

}  // namespace velun
