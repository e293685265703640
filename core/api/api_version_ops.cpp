/*
 * Serves the API operations on hypotheses, their evidence, predictions and rules.
 * versionApiOperations pairs each name, HTTP method and path with a handler taking the repository,
 * the parameters and a third argument unused here. The reading handlers build JSON straight from
 * repository rows; most writing ones go through runApiTool, whose refusal leaves as ApiError 400,
 * and reshape its result. setRuleScopeOp and importPredictionsOp call the journal functions
 * directly, so they check their input themselves first.
 */
#include "core/api/api_operations.hpp"
#include "core/api/api_tools.hpp"
#include "core/api/api_values.hpp"
#include "core/common/errors.hpp"
#include "core/common/text.hpp"
#include "core/journal/evidence.hpp"
#include "core/journal/hypotheses.hpp"
#include "core/journal/prediction_input.hpp"
#include "core/journal/predictions.hpp"
#include "core/journal/rules.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

// A rule whose stored scope is neither personal nor app, an empty one included, is listed as
// program, so a caller meets three values at most.
Json rules(Repository& repo, const Json&, std::string_view) {
  Json list = Json::array();
  for (const Row& rule : listRules(repo)) {
    const std::string scope = textOf(rule, "scope");
    list.push_back({{"id", rule["id"]},
                    {"text", rule["text"]},
                    {"scope", scope == "personal" || scope == "app" ? scope : std::string("program")}});
  }
  return list;
}

// The quote must stand in the person's words, read the same way ("ё" as "е", case ignored).
void checkQuote(const Json& params) {
  const std::string quote = normalizeText(trim(apiText(params, "quote").value_or("")));
  const std::string words = normalizeText(apiText(params, "user_text").value_or(""));
  // The empty check is needed because searching for an empty string succeeds at position 0, which
  // would let a missing quote pass. A quote of spaces only is trimmed to empty and refused too.
  if (quote.empty() || words.find(quote) == std::string::npos) throw ApiError(400, "quote не найден в словах пользователя");
}

// Finds the rule by the start of its id and needs exactly one match. With the ids "a1f" and "a1c",
// "a1" counts two matches and gives 404, while "a1f" counts one and its scope is set.
Json setRuleScopeOp(Repository& repo, const Json& params, std::string_view) {
  checkQuote(params);
  const std::string prefix = trim(apiText(params, "id").value_or(""));
  std::optional<Row> found;
  int matches = 0;
  for (const Row& rule : listRules(repo)) {
    // Every string starts with the empty one, so without the first condition a missing id would
    // pick the rule of a list that holds just one.
    if (!prefix.empty() && textOf(rule, "id").starts_with(prefix)) {
      found = rule;
      ++matches;
    }
  }
  if (matches != 1) throw ApiError(404, "правило не найдено (или id неоднозначный)");
  const std::string scope = apiText(params, "scope").value_or("");
  setRuleScope(repo, textOf(*found, "id"), scope);
  return {{"id", (*found)["id"]}, {"scope", scope}, {"text", (*found)["text"]}};
}

// Builds a handler for a tool that needs the person's words: user_text becomes quoteText, and all
// parameters go to the tool unchanged as its arguments. The handler keeps only a view of the name,
// so the name must outlive it; the string literals passed below do.
ApiRun quotedTool(std::string_view name) {
  return [name](Repository& repo, const Json& params, std::string_view) -> Json {
    ApiToolWords words;
    words.quoteText = apiText(params, "user_text").value_or("");
    return {{"message", runApiTool(repo, name, params, words).content}};
  };
}

// The parameters with the named ones read from JSON text when they came as text.
Json withLists(const Json& params, std::initializer_list<const char*> keys) {
  Json args = params;
  for (const char* key : keys) {
    // A key that is absent stays absent instead of turning into null. The text "[1,2]" becomes an
    // array here, text starting with neither [ nor { is left as it is, and broken JSON ends the
    // call with ApiError 400.
    if (args.contains(key)) args[key] = apiJsonValue(params, key);
  }
  return args;
}

// The id comes from the result's extra, the message from its text. Empty words are passed, so the
// tool gets no user text to check quotes against.
Json setHypothesisOp(Repository& repo, const Json& params, std::string_view) {
  const ToolResult result = runApiTool(repo, "set_hypothesis", params, {});
  return {{"id", memberOf(memberOf(result.extra, "hypothesis"), "id")}, {"message", result.content}};
}

Json predictOp(Repository& repo, const Json& params, std::string_view) {
  const ToolResult result = runApiTool(repo, "predict", withLists(params, {"about"}), {});
  return {{"id", memberOf(memberOf(result.extra, "prediction"), "id")}, {"message", result.content}};
}

Json importPredictionsOp(Repository& repo, const Json& params, std::string_view) {
  const Json predictions = apiJsonValue(params, "predictions");
  // apiJsonValue accepts both a real array and its text form, so this one check covers both: an
  // object, "[]" and a missing value are all refused before anything is imported.
  if (!predictions.is_array() || predictions.empty()) throw ApiError(400, "predictions — непустой массив");
  return importPredictions(repo, predictions, trim(apiText(params, "import_source").value_or("")));
}

Json voidPredictionOp(Repository& repo, const Json& params, std::string_view) {
  return {{"message", runApiTool(repo, "void_prediction", params, {}).content}};
}

Json linkEvidenceOp(Repository& repo, const Json& params, std::string_view) {
  const ToolResult result = runApiTool(repo, "link_evidence", withLists(params, {"links"}), {});
  // `linked` is 0 when the result carries no evidence, since the size of a null is 0. The tool's
  // text goes out as `problems` also for a call that succeeded.
  return {{"linked", memberOf(result.extra, "evidence").size()}, {"problems", result.content}};
}

Json versionsOp(Repository& repo, const Json& params, std::string_view) {
  // One flag steers all three listings below, so hypotheses, evidence and predictions agree on
  // whether test rows are asked for.
  const bool with_test = apiFlag(params, "include_test");
  Json hypotheses = Json::array();
  for (const Row& hypothesis : listHypotheses(repo, with_test)) {
    Json evidence = Json::array();
    for (const Row& link : listEvidence(repo, textOf(hypothesis, "id"), with_test)) {
      evidence.push_back({{"event_id", link["event_id"]},
                          {"role", link["role"]},
                          {"note", memberOf(link, "note")},
                          {"at", memberOf(link, "at")},
                          {"type", memberOf(link, "type_code")},
                          {"item", memberOf(link, "item_name")},
                          {"value", memberOf(link, "value")},
                          {"quote", memberOf(link, "quote")}});
    }
    hypotheses.push_back({{"id", hypothesis["id"]},
                          {"title", hypothesis["title"]},
                          {"status", memberOf(hypothesis, "status")},
                          {"basis", memberOf(hypothesis, "basis")},
                          {"details", memberOf(hypothesis, "details")},
                          {"closed_reason", memberOf(hypothesis, "closed_reason")},
                          {"author", memberOf(hypothesis, "author")},
                          {"predictions", memberOf(hypothesis, "n_pred")},
                          {"hits", memberOf(hypothesis, "n_hit")},
                          {"evidence", std::move(evidence)}});
  }
  PredictionFilter filter;
  // The description of /versions below tells callers about this 100, so the two change together.
  filter.limit = 100;
  filter.withTest = with_test;
  Json predictions = Json::array();
  for (const Row& prediction : listPredictions(repo, filter)) {
    Json entry = {{"id", prediction["id"]},
                  {"type", memberOf(prediction, "type_code")},
                  {"low", memberOf(prediction, "low")},
                  {"high", memberOf(prediction, "high")},
                  {"center", memberOf(prediction, "center")},
                  {"target_at", memberOf(prediction, "target_at")},
                  {"criteria", memberOf(prediction, "criteria")},
                  {"assumptions", memberOf(prediction, "assumptions")},
                  {"hypothesis", memberOf(prediction, "hypothesis_title")},
                  {"result", memberOf(prediction, "result")},
                  {"value", memberOf(prediction, "outcome_value")},
                  {"miss_by", memberOf(prediction, "miss_by")},
                  {"made_at", memberOf(prediction, "made_at")}};
    // The keys origin and quote appear only in predictions that carry an origin; a reader must not
    // expect them in the others.
    if (!textOf(prediction, "origin").empty()) {
      entry["origin"] = prediction["origin"];
      entry["quote"] = memberOf(prediction, "quote");
    }
    predictions.push_back(std::move(entry));
  }
  return {{"hypotheses", std::move(hypotheses)}, {"predictions", std::move(predictions)}};
}

}  // namespace

// The entries are filled by position, so the order of the values matters. The bool is false for
// the two GET operations and true for the eight POST ones. Names in the second list repeat names
// from the first, and handlers such as setRuleScopeOp read parameters by the same strings, so a
// rename has to reach all of these places.
std::vector<ApiOperation> versionApiOperations() {
  const ApiParam profile{"profile", "программа дневника: id, начало id или имя"};
  const ApiParam user_text{"user_text", "реплика пользователя"};
  const ApiParam quote{"quote", "точная цитата из user_text"};
  return {
      {"versions", "GET", "/versions", false, "Версии (гипотезы) с доводами и последние 100 прогнозов.",
       {profile, {"include_test", "true — с тестовыми"}}, {}, versionsOp},
      {"set_hypothesis", "POST", "/versions", true, "Завести или поправить версию (как инструмент set_hypothesis).",
       {profile, {"id", "версия, которую правишь"}, {"title", "формулировка"}, {"status", "статус"}}, {},
       setHypothesisOp},
      {"predict", "POST", "/predictions", true, "Прогноз до замера: коридор и критерии.",
       {profile, {"type", "код типа"}, {"low", "нижняя граница"}, {"high", "верхняя граница"}, {"criteria", "что будет значить результат"},
        {"about", "id записей, о которых прогноз"}},
       {"type", "low", "high", "criteria"}, predictOp},
      {"import_predictions", "POST", "/predictions/import", true, "Перенести прогнозы из истории.",
       {profile, {"import_source", "откуда"},
        {"predictions", "непустой массив {type, low, high, criteria, made_at, target, hypothesis, outcome}"}},
       {"import_source", "predictions"}, importPredictionsOp},
      {"void_prediction", "POST", "/predictions/void", true, "Снять прогноз: условие изменилось.",
       {profile, {"id", "прогноз"}, {"reason", "почему"}}, {"id", "reason"}, voidPredictionOp},
      {"link_evidence", "POST", "/versions/evidence", true, "Привязать записи к версии как доводы.",
       {profile, {"hypothesis_id", "версия"}, {"links", "массив {event_id, role, note}"}}, {"hypothesis_id", "links"},
       linkEvidenceOp},
      {"rules", "GET", "/rules", false, "Правила для ИИ: программы, личные и приложения.", {profile}, {}, rules},
      {"set_rule_scope", "POST", "/rules/scope", true, "Перенести правило на другой уровень по словам пользователя.",
       {profile, {"id", "правило"}, {"scope", "program | personal | app"}, user_text, quote},
       {"id", "scope", "user_text", "quote"}, setRuleScopeOp},
      {"add_rule", "POST", "/rules", true, "Добавить правило по словам пользователя.",
       {profile, {"text", "правило"}, user_text, quote}, {"text", "user_text", "quote"}, quotedTool("add_rule")},
      {"delete_rule", "POST", "/rules/delete", true, "Убрать правило по словам пользователя.",
       {profile, {"id", "правило"}, user_text, quote}, {"id", "user_text", "quote"}, quotedTool("delete_rule")},
  };
}

}  // namespace velun
