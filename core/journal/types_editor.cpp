/*
 * Builds the JSON view of the types editor and turns the editor's forms into stored changes. For
 * the view, item counts, pending proposals and types are loaded once, and each type then becomes a
 * card that holds a card per field, with a formula editor in the numeric ones. Forms go the other
 * way: they are reshaped here and handed to the functions that store them. Band limits and formula
 * weights travel to the page as text, and weights are parsed back when a formula is saved.
 */
#include "core/journal/types_editor.hpp"

#include <map>

#include "core/common/errors.hpp"
#include "core/common/text.hpp"
#include "core/journal/chart_kind.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/type_captions.hpp"
#include "core/journal/type_edit.hpp"
#include "core/journal/type_proposals.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

struct ChartKind {
  const char* kind;
  const char* label;
};

const ChartKind CHART_KINDS[] = {{"auto", "авто"},     {"band", "с полосой нормы"}, {"line", "линия"},
                                 {"bars", "столбики"}, {"marks", "отметки"},        {"spans", "полосы"},
                                 {"none", "не показывать"}};

const char* chartLabel(std::string_view kind) {
  for (const ChartKind& each : CHART_KINDS) {
    if (kind == each.kind) return each.label;
  }
  return "";
}

// Labels of the kinds a new field may have, as the proposals word them.
const ChartKind FIELD_KIND_CHOICES[] = {{"number", "число"}, {"int", "целое"},  {"bool", "да/нет"},
                                        {"scale", "шкала"},  {"enum", "список"}, {"text", "текст"}};

std::string numberText(const Json& value) {
  auto number = parseNumber(value);
  return number ? formatNumber(*number, 3) : std::string();
}

// Parts are added in a fixed order, so a required number field in ml reads "число, ml,
// обязательное".
std::string fieldCaption(const Json& field) {
  std::string text = fieldKindCaption(field);
  if (!textOf(field, "unit").empty()) text += ", " + textOf(field, "unit");
  if (flagOf(field, "from_item")) text += ", из справочника";
  if (flagOf(field, "required")) text += ", обязательное";
  return text;
}

// Options come back as text whatever their JSON type, because the formula's weights are keyed by
// option and JSON keys are strings; saveFieldFormula reads each entry as a string.
Json optionsList(const Json& field) {
  const Json options = parsedJsonOf(field, "options");
  Json list = Json::array();
  if (options.is_array()) {
    for (const Json& option : options) list.push_back(valueText(option));
  }
  return list;
}

// What the formula editor of a numeric field starts with: its choices and the current formula.
Json formulaEditor(const Json& type, const Json& field) {
  const std::string code = textOf(field, "code");
  Json mul_choices = Json::array();
  Json by_choices = Json::array();
  for (const Json& other : fieldsOf(type)) {
    const std::string kind = textOf(other, "kind");
    if (isNumericKind(kind) && textOf(other, "code") != code) {
      mul_choices.push_back({{"code", textOf(other, "code")}, {"name", textOf(other, "name")}});
    }
    if (kind == "enum") {
      by_choices.push_back(
          {{"code", textOf(other, "code")}, {"name", textOf(other, "name")}, {"options", optionsList(other)}});
    }
  }
  const Json formula = parsedJsonOf(field, "formula");
  const bool has_formula = formula.is_object();
  std::string mul = has_formula ? textOf(formula, "mul") : "";
  // An empty choice falls back to the first field on offer. This has to run before the lists are
  // moved into the result.
  if (mul.empty() && !mul_choices.empty()) mul = mul_choices[0]["code"];
  std::string by = has_formula ? textOf(formula, "by") : "";
  // `by` is preselected just for a field without a formula. A stored formula without `by` uses no
  // weights, and preselecting a field there would add them at the next save.
  if (!has_formula && !by_choices.empty()) by = by_choices[0]["code"];
  Json weights = Json::object();
  const Json k = has_formula ? formula.value("k", Json()) : Json();
  if (k.is_object()) {
    for (const auto& [option, weight] : k.items()) weights[option] = numberText(weight);
  }
  return {{"title", "«" + textOf(field, "name") + "» = "},
          {"mulChoices", std::move(mul_choices)},
          {"byChoices", std::move(by_choices)},
          {"mul", mul},
          {"by", by},
          {"weights", std::move(weights)},
          {"hasFormula", has_formula}};
}

Json fieldCard(const Json& type, const Json& field) {
  const bool numeric = isNumericKind(textOf(field, "kind"));
  const bool has_formula = parsedJsonOf(field, "formula").is_object();
  Json card = {{"id", field["id"]},
               {"code", textOf(field, "code")},
               {"name", textOf(field, "name")},
               {"hidden", flagOf(field, "hidden")},
               {"required", flagOf(field, "required")},
               {"caption", fieldCaption(field)},
               {"formula", formulaCaption(type, field)},
               {"inJournal", fieldShownInJournal(type, field)},
               {"short", textOf(field, "short")},
               {"shortPlaceholder", toLowerText(textOf(field, "name"))},
               {"numeric", numeric}};
  // Other kinds get a card without the three formula keys; `numeric` in the card tells which shape
  // it has.
  if (numeric) {
    card["formulaButton"] = has_formula ? "формула" : "вычислять";
    card["formulaTitle"] = has_formula ? "Изменить формулу" : "Считать это поле из других полей";
    card["formulaEditor"] = formulaEditor(type, field);
  }
  return card;
}

std::map<std::string, long long> itemCounts(const Repository& repo) {
  // Types without live items have no row in the grouped result and so no entry here;
  // typesEditorView reads that as 0.
  std::map<std::string, long long> counts;
  for (const Row& row : repo.db().select(
           "SELECT i.type_id, count(*) AS n FROM items i JOIN types t ON t.id = i.type_id "
           "WHERE t.profile_id = ? AND i.deleted = 0 GROUP BY i.type_id",
           {repo.profileId()})) {
    counts[row["type_id"].get<std::string>()] = row["n"].get<long long>();
  }
  return counts;
}

Json typeCard(const Json& type, long long items, const Rows& proposals) {
  const std::string id = textOf(type, "id");
  const std::string status = textOf(type, "status");
  const Json* main_field = findField(type, textOf(type, "main_field"));
  const std::string chart = textOf(type, "chart");
  Json fields = Json::array();
  for (const Json& field : fieldsOf(type)) fields.push_back(fieldCard(type, field));
  Json pending = Json::array();
  for (const Row& proposal : proposals) {
    if (textOf(proposal, "type_id") != id) continue;
    std::string text = proposalDescription(proposal);
    if (!textOf(proposal, "reason").empty()) text += " — " + textOf(proposal, "reason");
    pending.push_back({{"id", proposal["id"]}, {"text", text}});
  }
  const bool has_items = flagOf(type, "has_items");
  const std::string group = textOf(type, "grp").empty() ? textOf(type, "name") : textOf(type, "grp");
  // With no items the count text is blank, but a type that keeps items still gets the link
  // "Справочник: 0 →". An unset in_all counts as on, unlike the other flags, and an unset chart as
  // "auto". An author other than "ai" is shown as the person.
  return {{"id", id},
          {"code", textOf(type, "code")},
          {"name", textOf(type, "name")},
          {"status", status},
          {"summary", typeSummary(type)},
          {"itemsText", items > 0 ? std::to_string(items) + " в справочнике" : ""},
          {"dictLink", has_items ? "Справочник: " + std::to_string(items) + " →" : ""},
          {"author", textOf(type, "created_by") == "ai" ? "ИИ" : "ты"},
          {"proposals", std::move(pending)},
          {"fields", std::move(fields)},
          {"settings",
           {{"in_filter", flagOf(type, "in_filter")},
            {"in_all", type.value("in_all", Json()).is_null() || flagOf(type, "in_all")},
            {"chart", chart.empty() ? "auto" : chart},
            {"band_low", numberText(type.value("band_low", Json()))},
            {"band_high", numberText(type.value("band_high", Json()))},
            {"hint", textOf(type, "hint")},
            {"combine", flagOf(type, "combine")},
            {"active", status == "active"}}},
          {"chartKinds", chartKindChoices(type)},
          {"bandUnit", main_field ? textOf(*main_field, "unit") : ""},
          {"combineLabel", "Складывать на графике с другими типами группы «" + group + "»"},
          {"componentNote",
           textOf(type, "component").empty() ? "" : "Тип из компонента «" + textOf(type, "component") + "»."}};
}

// A form may send options as one text or as a ready list. Text with nothing in it gives null,
// which makes addFieldFromEditor leave the key out.
Json editorOptions(const Json& options) {
  if (!options.is_string()) return options;
  Json list = Json::array();
  for (std::string& option : splitList(options.get<std::string>())) list.push_back(std::move(option));
  return list.empty() ? Json(nullptr) : list;
}

}  // namespace

Json chartKindChoices(const Json& type) {
  Json choices = Json::array();
  for (const ChartKind& each : CHART_KINDS) {
    std::string label = each.label;
    // The automatic choice names what it currently resolves to: when autoChartKind gives "line" it
    // reads "авто (линия)". The string_view matters, as comparing two char pointers would compare
    // addresses.
    if (std::string_view(each.kind) == "auto") label += std::string(" (") + chartLabel(autoChartKind(type)) + ")";
    choices.push_back({{"kind", each.kind}, {"label", label}});
  }
  return choices;
}

Json typesEditorView(const Repository& repo) {
  const auto counts = itemCounts(repo);
  const Rows proposals = listTypeProposals(repo);
  Json types = Json::array();
  for (const Row& type : loadTypes(repo, true)) {
    auto found = counts.find(textOf(type, "id"));
    types.push_back(typeCard(type, found == counts.end() ? 0 : found->second, proposals));
  }
  Json kinds = Json::array();
  for (const ChartKind& each : FIELD_KIND_CHOICES) kinds.push_back({{"kind", each.kind}, {"label", each.label}});
  return {{"types", std::move(types)}, {"kinds", std::move(kinds)}};
}

void addFieldFromEditor(Repository& repo, std::string_view type_id, const Json& form) {
  Json payload = Json::object();
  for (const char* key : {"code", "name", "kind", "unit"}) payload[key] = trim(textOf(form, key));
  if (textOf(payload, "unit").empty()) payload.erase("unit");
  Json options = editorOptions(form.value("options", Json()));
  // Options left in the form after switching to another kind are dropped.
  if (payload["kind"] == "enum" && !options.is_null()) payload["options"] = std::move(options);
  // Adding the field and setting the main field stand or fall together; a refused field throws
  // before the second write.
  repo.db().transaction([&] {
    applyTypeChange(repo, type_id, "add_field", payload);
    // A type made empty in the editor gets its main value from its first field, as a type made with fields does.
    Stamp stamp = repo.sync();
    // The WHERE clause keeps a main field that is already set, so the second field of a type
    // changes nothing here. The value must equal the code under which add_field stores the field,
    // since findField looks the main field up by code.
    repo.db().execute(
        "UPDATE types SET main_field = ?, updated_at = ?, device_id = ? "
        "WHERE id = ? AND profile_id = ? AND (main_field IS NULL OR main_field = '')",
        {toLowerText(textOf(payload, "code")), stamp.updated_at, stamp.device_id, type_id, repo.profileId()});
  });
}

void saveFieldFormula(Repository& repo, std::string_view field_id, const Json& form) {
  // Anything but an object, such as null, clears the formula.
  if (!form.is_object()) {
    setFieldFormula(repo, field_id, nullptr);
    return;
  }
  auto type_id = repo.db().scalar(
      "SELECT f.type_id FROM type_fields f JOIN types t ON t.id = f.type_id "
      "WHERE f.id = ? AND f.deleted = 0 AND t.profile_id = ?",
      {field_id, repo.profileId()});
  auto type = type_id.is_string() ? loadType(repo, type_id.get<std::string>()) : std::nullopt;
  if (!type) throw UserError("поля нет");
  const std::string mul = textOf(form, "mul");
  const Json* mul_field = findField(*type, mul);
  // The multiplied field must exist in the same type, be numeric and be another field than the one
  // computed, which would otherwise feed on its own value.
  if (!mul_field || !isNumericKind(textOf(*mul_field, "kind")) || textOf(*mul_field, "id") == field_id) {
    throw UserError("выбери числовое поле, которое умножать");
  }
  Json formula = {{"mul", mul}};
  const std::string by = textOf(form, "by");
  const Json* by_field = findField(*type, by);
  // Without a list field to choose by, the formula is `mul` alone and any weights in the form are
  // ignored.
  if (by_field && textOf(*by_field, "kind") == "enum") {
    const Json given = form.value("k", Json::object());
    Json k = Json::object();
    // Walking the field's current options drops weights for options that no longer exist. With
    // options low and high, the form {low: "0.5", high: "", old: "2"} gives k = {low: 0.5}: the
    // blank one is left out, and an unreadable one throws before anything is stored.
    for (const Json& option : optionsList(*by_field)) {
      const std::string name = option.get<std::string>();
      if (!given.is_object() || !given.contains(name)) continue;
      if (auto weight = formNumber(given[name], "Вес «" + name + "»")) k[name] = *weight;
    }
    formula["by"] = by;
    formula["k"] = std::move(k);
  }
  setFieldFormula(repo, field_id, formula);
}

std::string addTypeFromEditor(Repository& repo, const Json& form) {
  // The type starts without fields and so without a main field; addType trims and checks the code
  // and name, and the first addFieldFromEditor call sets the main field.
  return addType(repo,
                 {{"code", textOf(form, "code")},
                  {"name", textOf(form, "name")},
                  {"has_items", flagOf(form, "has_items")},
                  {"fields", Json::array()}},
                 {.status = "active", .created_by = "user"});
}

}  // namespace velun
