/*
 * Turns a stored report definition and a set of parameters into an HTML page and a JSON payload.
 * buildReport parses the definition, resolves the parameters, then fills a BuildState in a fixed
 * order: period, curve, input, analysis. Only then does it walk the blocks in the definition's
 * order; each may append to the page, and some also add an entry to the payload. The title,
 * subtitle and body are kept apart from the finished page, so placeComment can render it again
 * without reading the database.
 */
#include "core/assistant/report_build.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/assistant/report_definitions.hpp"
#include "core/assistant/report_glucose.hpp"
#include "core/assistant/report_params.hpp"
#include "core/assistant/report_payload.hpp"
#include "core/assistant/report_query.hpp"
#include "core/charts/report_charts.hpp"
#include "core/common/errors.hpp"
#include "core/common/html.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/items.hpp"
#include "core/journal/meal_analysis.hpp"
#include "core/journal/meal_reader.hpp"
#include "core/journal/meal_settings.hpp"
#include "core/journal/meals_table.hpp"
#include "core/journal/prediction_summary.hpp"
#include "core/journal/predictions.hpp"
#include "core/journal/predictions_block.hpp"
#include "core/journal/product_page.hpp"
#include "core/journal/product_analysis.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/prompts.hpp"

namespace velun {
namespace {

// At most this many predictions are read for a report's window; the payload and the page stay small.
constexpr int kReportPredictions = 5000;
// Rows a query may return when its block gives no usable limit of its own.
constexpr size_t kQueryLimit = 500;
// The page's table gets all the rows a query returned, the payload only the first of them: with
// 350 rows the table is given 350 and the payload 200.
constexpr size_t kPayloadRows = 200;

std::string blockTitle(const Json& block) { return trim(textOf(block, "title")); }

void appendHeading(std::string& out, const std::string& title) {
  out += "<h2>";
  appendEscapedHtml(out, title);
  out += "</h2>\n";
}

// An empty svg means there is nothing to draw, so no empty frame is left on the page.
void appendChart(std::string& out, const std::string& svg) {
  if (svg.empty()) return;
  out += "<div class=\"chart\">";
  out += svg;
  out += "</div>\n";
}

// Everything one build reads and works out once, shared by its blocks.
struct BuildState {
  // The three references are not owned: repo, options and def must outlive the state. In
  // buildReport def refers to report.def, so that member must not be replaced while the blocks
  // run.
  const Repository& repo;
  const ReportBuildOptions& options;
  const Json& def;
  ReportParams params;
  TimePoint from{}, to{};  // the period, open ends made concrete
  MealInput input;
  Json analysis;  // the meals that start in the period
  std::string curve;
  std::optional<Json> product;  // worked out by the first product block
};

// Takes the first parameter of kind item; later ones are not looked at. The pointer leads into def
// and is good only as long as def is.
const Json* itemParam(const Json& def) {
  for (const Json& param : memberOf(def, "params")) {
    if (textOf(param, "kind") == "item") return &param;
  }
  return nullptr;
}

// Null both when the definition has no item parameter and when that parameter has no value, so
// callers test the value and not the reason.
Json itemValue(const BuildState& state) {
  const Json* param = itemParam(state.def);
  return param ? memberOf(state.params.values, textOf(*param, "name")) : Json();
}

// Both product and product_chart come through here, so the analysis is done once whichever block
// stands first. The error for a missing item is thrown before anything is kept in state.product.
const Json& productOf(BuildState& state) {
  if (state.product) return *state.product;
  const Json item_id = itemValue(state);
  if (!item_id.is_string()) throw UserError("блоку product нужен параметр kind=item");
  std::vector<std::string> names;
  // An item that is not found leaves the list of names empty, and the analysis still runs with the
  // id alone.
  if (auto item = findProgramItem(state.repo, item_id.get<std::string>())) {
    names.push_back(textOf(*item, "name"));
    for (const Json& alias : memberOf(*item, "aliases")) {
      if (alias.is_string()) names.push_back(alias.get<std::string>());
    }
  }
  state.product = analyzeProduct(state.analysis, item_id.get<std::string>(), names);
  return *state.product;
}

// Picks the curve's own readings from everything that was read, which can reach beyond the period.
// Both the day chart and the sugar figures use it, so they work from the same points.
std::vector<CurveReading> curveReadings(const BuildState& state) {
  std::vector<CurveReading> readings;
  for (const MealRecord& record : state.input.events) {
    // The period includes its start and excludes its end: for a day from 00:00 to the next 00:00,
    // a reading at the second midnight belongs to the next day. Records without a value are left
    // out.
    if (record.typeCode == state.curve && record.value && record.at >= state.from && record.at < state.to) {
      readings.push_back({record.at, *record.value});
    }
  }
  std::sort(readings.begin(), readings.end(), [](const CurveReading& a, const CurveReading& b) { return a.at < b.at; });
  return readings;
}

// Needs both ends from the parameters themselves. The concrete ends in the state would stretch an
// open period back to 2000, which is no use as a day's chart. This block adds nothing to the
// payload.
void dayChartBlock(BuildState& state, const Json& block, std::string& html) {
  if (!state.params.from || !state.params.to) return;
  const std::vector<CurveReading> readings = curveReadings(state);
  if (readings.empty()) return;
  std::vector<MealMarker> meals;
  for (const Json& meal : memberOf(state.analysis, "meals")) {
    // A meal whose time does not parse gets no marker; one without a number is marked 0.
    if (auto at = parseIsoTime(textOf(meal, "at"))) meals.push_back({*at, static_cast<int>(meal.value("no", 0LL))});
  }
  if (!blockTitle(block).empty()) appendHeading(html, blockTitle(block));
  appendChart(html, dayCurveChart(state.from, state.to, readings, meals, state.options.width));
}

// Renders the summary of the period's predictions and returns the same summary in its payload
// form. An end that was not given stays unset in both the filter and the window, instead of taking
// the concrete date from the state.
Json predictionsBlock(BuildState& state, const Json& block, std::string& html) {
  PredictionFilter filter;
  filter.limit = kReportPredictions;
  filter.withTest = state.options.withTest;
  if (state.params.from) filter.madeFrom = localIsoTime(*state.params.from);
  if (state.params.to) filter.madeTo = localIsoTime(*state.params.to);
  Rows predictions = listPredictions(state.repo, filter);
  if (const std::string type = trim(textOf(block, "type")); !type.empty()) {
    // The type is narrowed here, after the read, so the limit above counts predictions of every
    // type.
    std::erase_if(predictions, [&](const Row& row) { return textOf(row, "type_code") != type; });
  }
  SummaryWindow window;
  if (state.params.from) window.from = localIsoTime(*state.params.from);
  if (state.params.to) window.to = localIsoTime(*state.params.to);
  // The width that counts as narrow comes from the settings the meals were analysed with, so both
  // blocks of a report judge by the same measure.
  window.narrowWidth = mealSettingsOfAnalysis(memberOf(state.analysis, "settings")).narrowWidth;
  const Json summary = summarizePredictions(predictions, window);
  html += renderPredictionsBlock(summary, blockTitle(block).empty() ? "Прогнозы" : blockTitle(block));
  return predictionsPayload(summary);
}

// Runs the block's query with the report's parameters bound by name, draws a table and, if asked
// for, a chart, and returns the payload entry with a shortened list of rows.
Json queryBlock(BuildState& state, const Json& block, std::string& html) {
  std::string sql = trim(textOf(block, "sql"));
  // The same fallback from sql to query is used by validateReportDefinition; the two must stay
  // alike, or the text that was checked would not be the text that runs.
  if (sql.empty()) sql = trim(textOf(block, "query"));
  if (auto problem = checkReportSql(sql)) throw UserError(*problem);
  Json values = state.params.values;
  // These four are written after the parameters are copied, so a parameter named from, to, profile
  // or item is overridden. An open end is bound as null.
  values["from"] = state.params.from ? Json(localIsoTime(*state.params.from)) : Json();
  values["to"] = state.params.to ? Json(localIsoTime(*state.params.to)) : Json();
  values["profile"] = state.repo.profileId();
  values["item"] = itemValue(state);
  size_t limit = kQueryLimit;
  // Zero is a valid limit, and a fraction is cut: 20.7 gives 20. A negative number or anything
  // that is not a number leaves the default in place.
  if (const Json& given = memberOf(block, "limit"); given.is_number() && given.get<double>() >= 0) {
    limit = static_cast<size_t>(given.get<double>());
  }
  ReportQueryRows result = runReportQuery(state.repo, sql, values, limit);
  std::vector<std::string> columns;
  for (const Json& column : memberOf(block, "columns")) {
    if (column.is_string()) columns.push_back(column.get<std::string>());
  }
  // Without a list of its own, the block shows the columns in the order the query returned them.
  if (columns.empty()) columns = result.columns;
  html += renderQueryTable(blockTitle(block), columns, result.rows);
  if (const Json& chart = memberOf(block, "chart"); chart.is_object()) {
    appendChart(html, queryChart(result.rows, chart, state.options.width));
  }
  Json rows = Json::array();
  for (size_t n = 0; n < result.rows.size() && n < kPayloadRows; ++n) rows.push_back(result.rows[n]);
  return {{"block", "query"}, {"title", blockTitle(block)}, {"rows", std::move(rows)}};
}

// The curve's unit decides whether the sugar figures apply.
std::string curveUnit(const BuildState& state) {
  for (const Row& type : state.input.types) {
    // The first type with the curve's code decides. A missing type or main field gives an empty
    // unit, not an error.
    if (textOf(type, "code") != state.curve) continue;
    const Json* field = findField(type, textOf(type, "main_field"));
    return field ? textOf(*field, "unit") : std::string();
  }
  return {};
}

}  // namespace

// Copies the pattern piece by piece and asks put for each trimmed name. A brace that is never
// closed ends the search and the rest is copied as it stands: with x giving 1, "A {x} b {y"
// becomes "A 1 b {y". What put returns is not searched again, so braces inside a label stay as
// they are.
std::string fillPlaceholders(std::string_view pattern, const std::function<std::string(const std::string&)>& put) {
  std::string out;
  size_t pos = 0;
  while (pos < pattern.size()) {
    const size_t open = pattern.find('{', pos);
    // With no opening brace, close takes the same npos, so the one test below covers both a
    // missing opening and a missing closing brace.
    const size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
    if (close == std::string_view::npos) break;
    out += pattern.substr(pos, open - pos);
    out += put(trim(pattern.substr(open + 1, close - open - 1)));
    pos = close + 1;
  }
  if (pos < pattern.size()) out += pattern.substr(pos);
  return out;
}

std::string reportTitle(std::string_view pattern, const Json& labels) {
  return fillPlaceholders(pattern, [&](const std::string& name) {
    const Json& label = memberOf(labels, name);
    return label.is_string() ? label.get<std::string>() : std::string();
  });
}

BuiltReport buildReport(const Repository& repo, std::string_view code, const Json& given, const ReportBuildOptions& options) {
  const std::string text = getPrompt(repo, code);
  if (text.empty()) throw UserError("отчёта «" + std::string(code) + "» в профиле нет");
  ParsedReportDefinition parsed = parseReportDefinition(text);
  if (!parsed.def) throw UserError("определение «" + std::string(code) + "» с ошибками: " + joinText(parsed.errors, "; "));

  BuiltReport report;
  report.code = code;
  // The definition is moved into the report before the reference below is taken, so the reference
  // and the state point at its final place.
  report.def = std::move(*parsed.def);
  const Json& def = report.def;
  // The factors' order is the person's: read the settings again from the text, in order.
  const OrderedJson ordered = parseOrderedJson(text);
  const OrderedJson settings = ordered.contains("settings") && ordered["settings"].is_object() ? ordered["settings"]
                                                                                                 : OrderedJson::object();
  // The empty braces stand for from, to, input, analysis, curve and product, in the order the
  // struct declares them; a new field in the middle would shift them.
  BuildState state{repo, options, def, resolveReportParams(repo, def, given, options.now), {}, {}, {}, {}, {}, {}};
  report.params = state.params.values;
  report.labels = state.params.labels;
  report.title = reportTitle(textOf(def, "title"), report.labels);
  // An open end stays null in the report and in its payload, although the state soon gets a
  // concrete date for it.
  if (state.params.from) report.from = localIsoTime(*state.params.from);
  if (state.params.to) report.to = localIsoTime(*state.params.to);

  // An open period reads the whole diary: from 2000 to a day past now.
  state.from = state.params.from.value_or(localTimeOnDay(*parseIsoTime("2000-01-01"), 0, 0));
  state.to = state.params.to.value_or(options.now + std::chrono::hours(24));
  state.curve = mealSettings(settings).curve;
  // Needs the period set just above. The meals are analysed over everything read and only then cut
  // to the period, so a meal near the edge is still worked out with its neighbours.
  state.input = readMealInput(repo, state.from, state.to, settings, options.withTest);
  state.analysis = mealsInPeriod(analyzeMeals(state.input), state.from, state.to);

  std::string content;
  Json blocks = Json::array();
  // Parsing has already refused unknown kinds, so there is no final else. The day chart, the
  // product chart and the text block show up on the page only and leave no entry in the payload.
  for (const Json& block : def["blocks"]) {
    const std::string kind = textOf(block, "kind");
    if (kind == "day_chart") {
      dayChartBlock(state, block, content);
    } else if (kind == "meals") {
      content += renderMealsTable(state.analysis, blockTitle(block).empty() ? "Приёмы пищи" : blockTitle(block));
      blocks.push_back(mealsPayload(state.analysis));
    } else if (kind == "product") {
      const Json& product = productOf(state);
      content += renderProductPage(product);
      blocks.push_back(productPayload(product));
    } else if (kind == "product_chart") {
      const std::string svg = risesChart(productOf(state), options.width);
      // The heading is added only together with a chart, so it cannot stand above nothing.
      if (!svg.empty()) {
        appendHeading(content, blockTitle(block).empty() ? "Приросты по эпизодам" : blockTitle(block));
        appendChart(content, svg);
      }
    } else if (kind == "predictions") {
      blocks.push_back(predictionsBlock(state, block, content));
    } else if (kind == "query") {
      blocks.push_back(queryBlock(state, block, content));
    } else if (kind == "text") {
      content += renderTextBlock(textOf(block, "md"));
    }
    content += "\n";
  }

  report.payload = {{"report", report.title},
                    {"params", report.labels},
                    {"period", {{"from", report.from}, {"to", report.to}}},
                    {"blocks", std::move(blocks)}};
  // The sugar figures need both ends given, and always follow the blocks. When glucoseStats gives
  // nothing, the payload has no glucose_stats key at all. The figures are rendered first, because
  // the next line moves them away.
  if (state.params.from && state.params.to) {
    std::vector<GlucoseReading> readings;
    for (const CurveReading& reading : curveReadings(state)) readings.push_back({reading.at, reading.value});
    const std::string unit = curveUnit(state);
    if (auto stats = glucoseStats(readings, unit, *state.params.from, *state.params.to)) {
      content += renderGlucoseStats(*stats, unit);
      report.payload["glucose_stats"] = std::move(*stats);
    }
  }

  const Json program = repo.db().scalar("SELECT name FROM profiles WHERE id = ?", {repo.profileId()});
  const std::string subtitle =
      reportSubtitle(program.is_string() ? program.get<std::string>() : std::string(), options.now, textOf(def, "description"));
  report.subtitle = subtitle;
  report.body = std::move(content);
  // By now the title, subtitle and body are all in the report; placeComment reads them from there,
  // so this step has to come last.
  if (options.comment) placeComment(report, *options.comment);
  else report.html = renderReportPage(report.title, report.subtitle, report.body);
  return report;
}

// Starts from the stored body each time, so a second comment replaces the first instead of piling
// up on it. The body and the payload are left unchanged.
void placeComment(BuiltReport& report, const ReportCommentText& comment) {
  report.html = renderReportPage(report.title, report.subtitle, renderReportComment(comment) + report.body);
}

}  // namespace velun
