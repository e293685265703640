/*
 * Serves reports, their saved snapshots and the prompts to outside programs. Report definitions
 * are themselves prompts whose code starts with kReportPrefix, so savePrompt is also the way to
 * add or change a report, and it parses the definition before storing it. Building goes from
 * request parameters through buildReport to a payload and HTML, which can be returned, stored as a
 * snapshot, or both. Handlers signal refusals by throwing ApiError with an HTTP status, and the
 * table at the end binds them to paths.
 */
#include "core/common/errors.hpp"
#include "core/api/api_operations.hpp"
#include "core/api/api_values.hpp"
#include "core/assistant/chat_presets.hpp"
#include "core/assistant/report_build.hpp"
#include "core/assistant/report_definitions.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/database.hpp"
#include "core/storage/prompts.hpp"
#include "core/storage/saved_reports.hpp"

namespace velun {
namespace {

// What an outside agent needs to write a definition of its own.
Json definitionSchema() {
  // These texts are literals, not derived from the definition parser. A block kind, setting or SQL
  // parameter added elsewhere stays unknown to the agent until it is described here too.
  return {
      {"fields", "name, title ({параметр} подставляется), description, params[], settings{}, blocks[], prompt"},
      {"param_kinds",
       {{"date", "день (период = этот день)"},
        {"item", "продукт из справочника (type: food)"},
        {"number", "число (days — последние N дней)"},
        {"text", "текст"}}},
      {"block_kinds",
       {{"day_chart", "кривая дня с номерами приёмов"},
        {"meals", "приёмы пищи: старт, точки, пик, помехи, прогнозы"},
        {"product", "продукт (нужен параметр kind=item): база, по стартовому уровню, наблюдаемые разницы, прогнозы о продукте"},
        {"product_chart", "приросты по эпизодам"},
        {"predictions", "прогнозы за период: с критериями и без, ширина коридора"},
        {"query", "свой запрос: sql (только SELECT/WITH; синоним поля — query), title, chart {mark: line|dot|bar, x, y}, "
                  "columns, limit"},
        {"text", "текст: md («## » — заголовок)"}}},
      {"settings", "windows {startBefore, points[{label,min,tol}], mealGap, peakAfter}, factors {код: название}, "
                   "background [коды фона], minCarbs, startSplit, spreadMax, narrowWidth, sleeplessHours"},
      {"sql_params", ":from, :to (ISO, границы периода), :days и любые параметры по имени, :profile (id профиля), "
                     ":item (id продукта). {имя} в SQL не работает."},
      {"sql_events", "записи — из cur_events, не из events: в cur_events только текущие версии (исправленная запись в "
                     "events остаётся строкой со ссылкой supersedes и считалась бы дважды) и без удалённых; есть "
                     "type_code и profile_id. Своя программа — profile_id = :profile; тестовые — is_test = 0."},
      {"sql_dates", "e.at хранится с местным смещением: местная дата — substr(e.at,1,10); date(e.at) переводит в UTC и "
                    "режет сутки (у UTC+7 — по 07:00). Сравнение времени — datetime(e.at) >= datetime(:from)."},
  };
}

Json reports(Repository& repo, const Json&, std::string_view) {
  // Seeding comes before the listing so that the built-in reports are already present in the
  // answer to the very first request.
  seedReports(repo);
  Json list = Json::array();
  for (const Json& report : listReports(repo)) {
    const Json& def = report["def"];
    Json blocks = Json::array();
    // Only the kind of each block is listed, in the definition's order, which keeps SQL and long
    // texts out of the overview.
    for (const Json& block : memberOf(def, "blocks")) blocks.push_back(memberOf(block, "kind"));
    list.push_back({{"code", report["code"]},
                    {"name", memberOf(def, "name")},
                    {"title", memberOf(def, "title")},
                    {"description", memberOf(def, "description")},
                    {"params", memberOf(def, "params").is_array() ? def["params"] : Json::array()},
                    {"blocks", std::move(blocks)},
                    {"errors", report["errors"]},
                    {"revisions", report["revisions"]}});
  }
  // The schema travels with the list, so one request gives an agent both examples to look at and
  // the rules for writing its own.
  return {{"reports", std::move(list)}, {"schema", definitionSchema()}};
}

Json report(Repository& repo, const Json& params, std::string_view) {
  std::string code = trim(apiText(params, "code").value_or(""));
  // Short and full codes both work: "day" gets the prefix put in front, while a code that already
  // starts with it is left alone. An empty code becomes the bare prefix.
  if (!code.starts_with(kReportPrefix)) code = std::string(kReportPrefix) + code;
  Json given = Json::object();
  // Whatever is not a field of the request itself counts as a report parameter, so days=7 in the
  // query reaches the report without any wrapping.
  for (const auto& [key, value] : params.items()) {
    if (key != "profile" && key != "code" && key != "params" && key != "html" && key != "save") given[key] = value;
  }
  if (const Json overlay = apiJsonValue(params, "params"); overlay.is_object()) {
    // The params object is laid over the plain fields and wins: days=7 beside params {"days": 30}
    // gives 30. Its keys are not filtered, so a report parameter that happens to be called "html"
    // or "code" can be passed only this way.
    for (const auto& [key, value] : overlay.items()) given[key] = value;
  }
  ReportBuildOptions options;
  options.now = repo.now();
  options.withTest = repo.testMode();
  BuiltReport built;
  try {
    built = buildReport(repo, code, given, options);
  } catch (const DatabaseError& error) {
    // A definition can carry its own SQL, so a database error while building is answered as a bad
    // request, with the database's text to help correct the query. Other exceptions pass through
    // unchanged.
    throw ApiError(400, error.what());
  }
  Json result = {{"title", built.title}, {"data", built.payload}};
  if (apiFlag(params, "html")) result["html"] = built.html;
  if (apiFlag(params, "save")) {
    // The snapshot takes the HTML whether or not html=true asked for it in the answer. It is
    // stored under the code and period that the build settled on, not under the raw request
    // values.
    result["saved"] = saveReport(repo, {built.code, built.from, built.to, built.html, {{"params", built.labels}, {"via", "api"}}});
  }
  return result;
}

Json savedReports(Repository& repo, const Json& params, std::string_view) {
  return listSavedReports(repo, static_cast<int>(apiLimit(params, "limit", 30, 1000)));
}

Json savedReport(Repository& repo, const Json& params, std::string_view) {
  auto snapshot = getSavedReport(repo, trim(apiText(params, "id").value_or("")));
  // A missing id is looked up as an empty string, so it ends in the same 404 as an unknown one
  // when nothing is found.
  if (!snapshot) throw ApiError(404, "снимка нет");
  return *snapshot;
}

Json prompts(Repository& repo, const Json&, std::string_view) { return listPrompts(repo); }

Json prompt(Repository& repo, const Json& params, std::string_view) {
  const std::string code = apiText(params, "code").value_or("");
  const std::string body = getPrompt(repo, code);
  // An empty text is the sign of a missing prompt here, so a prompt whose stored body is empty is
  // also answered with 404.
  if (body.empty()) throw ApiError(404, "промпта «" + code + "» нет");
  Json result = {{"code", code}, {"body", body}};
  if (apiFlag(params, "revisions")) {
    Json revisions = Json::array();
    // Revisions carry their length in characters instead of their text, which keeps the history
    // short however long the prompt is.
    for (const Row& revision : promptRevisions(repo, code)) {
      revisions.push_back({{"id", revision["id"]},
                           {"created_at", revision["created_at"]},
                           {"author", revision["author"]},
                           {"reason", revision["reason"]},
                           {"chars", utf8Length(textOf(revision, "body"))}});
    }
    result["revisions"] = std::move(revisions);
  }
  return result;
}

Json savePrompt(Repository& repo, const Json& params, std::string_view client) {
  const std::string code = trim(apiText(params, "code").value_or(""));
  std::string body = apiText(params, "body").value_or("");
  // Three kinds of prompt take three paths: chat:ui and report definitions must pass their own
  // structural check, and everything else is free text guarded only against an accidental loss of
  // content.
  if (code == "chat:ui") {
    const Json presets = readApiJson(body, "chat:ui");
    if (auto problems = validateChatPresets(presets); !problems.empty()) {
      throw ApiError(400, "chat:ui не принят: " + joinText(problems, "; "));
    }
    // The checked value serves only for validation. What gets stored is a fresh ordered parse of
    // the same text, written with a two-space indent, so the saved body may differ from the sent
    // one in spacing.
    body = parseOrderedJson(body).dump(2);
  } else if (code.starts_with(kReportPrefix)) {
    const ParsedReportDefinition parsed = parseReportDefinition(body);
    // All the parser's errors are joined into one answer, so the caller can correct them in a
    // single round.
    if (!parsed.def) throw ApiError(400, "определение отчёта не принято: " + joinText(parsed.errors, "; "));
    body = parseOrderedJson(body).dump(2);
  } else {
    // Lengths are in characters, not bytes: a Cyrillic letter takes two bytes in UTF-8 but counts
    // once, so the numbers in the refusal match what a person would count. The current text has to
    // be read before setPrompt replaces it.
    const size_t before = utf8Length(getPrompt(repo, code));
    const size_t after = utf8Length(body);
    if (apiUnconfirmedShrink(params, before, after)) {
      throw ApiError(409, "промпт сокращается с " + std::to_string(before) + " до " + std::to_string(after) +
                              " символов — если намеренно, shrink_ok=true");
    }
  }
  // The caller's name goes in front of the reason, so a client "bot" with the reason "typo" is
  // recorded as "bot: typo". The author is "ai" for every save made through this handler.
  setPrompt(repo, code, body, "ai", std::string(client) + ": " + apiText(params, "reason").value_or(""));
  return {{"code", code}, {"saved", true}};
}

Json removePrompt(Repository& repo, const Json& params, std::string_view) {
  const std::string code = trim(apiText(params, "code").value_or(""));
  // The 404 rests on deletePrompt's own result, so no separate lookup is needed before deleting.
  if (!deletePrompt(repo, code)) throw ApiError(404, "промпта «" + code + "» нет");
  return {{"deleted", code}};
}

}  // namespace

std::vector<ApiOperation> reportApiOperations() {
  // These two descriptions are shared by several entries. The report entry spells out its own
  // "code", because there it names a report and may be given without the prefix.
  const ApiParam profile{"profile", "программа дневника: id, начало id или имя"};
  const ApiParam code{"code", "код промпта: chat, chat:ui, report:day…"};
  return {
      {"reports", "GET", "/reports", false,
       "Отчёты программы (встроенные добавляются при первом обращении) и схема определения для своих.", {profile}, {},
       reports},
      {"report", "GET", "/report", false,
       "Построить отчёт: данные (и HTML с html=true); save=true — сохранить снимок. Параметры отчёта — полями "
       "запроса или объектом params.",
       {profile, {"code", "код отчёта: day, product, predictions или report:…"}, {"params", "параметры отчёта (объект)"},
        {"html", "true — вернуть HTML"}, {"save", "true — сохранить снимок"}},
       {"code"}, report},
      {"saved_reports", "GET", "/reports/saved", false, "Сохранённые снимки отчётов, новые первыми.",
       {profile, {"limit", "сколько (по умолчанию 30)"}}, {}, savedReports},
      {"saved_report", "GET", "/reports/snapshot", false, "Снимок отчёта с HTML.", {profile, {"id", "id снимка"}}, {"id"},
       savedReport},
      {"delete_prompt", "DELETE", "/prompt", true, "Удалить промпт программы (ревизии остаются).", {profile, code},
       {"code"}, removePrompt},
      {"prompts", "GET", "/prompts", false, "Промпты программы: код, последняя правка, число ревизий.", {profile}, {},
       prompts},
      {"prompt", "GET", "/prompt", false, "Текст промпта; revisions=true — с историей правок.",
       {profile, code, {"revisions", "true — с ревизиями"}}, {"code"}, prompt},
      {"save_prompt", "PUT", "/prompt", true,
       "Сохранить промпт новой ревизией. chat:ui и report:… — JSON с проверкой; сокращение больше чем вдвое — только "
       "с shrink_ok.",
       {profile, code, {"body", "текст"}, {"reason", "зачем правка"}, {"shrink_ok", "true — сокращение намеренное"}},
       {"code", "body", "reason"}, savePrompt},
  };
}

}  // namespace velun
