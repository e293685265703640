/*
 * Words types, fields, formulas and proposals for the types editor from their JSON. Each public
 * function reads the raw values, turns codes into names or kind labels where it can, and otherwise
 * shows the code itself. Nothing is stored or changed here, and the results are meant for display,
 * not for parsing back.
 */
#include "core/journal/type_captions.hpp"

#include <map>

#include "core/common/text.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

// Kept apart from FIELD_KIND_LABELS because the wording differs: a bool is "да/нет" in a proposal
// but "есть / нет" in the fields table, an enum "список" but "выбор".
const std::map<std::string, std::string, std::less<>> PROPOSAL_KIND_LABELS = {{"number", "число"}, {"int", "целое"},
                                                                              {"bool", "да/нет"},  {"scale", "шкала"},
                                                                              {"enum", "список"},  {"text", "текст"}};

const std::map<std::string, std::string, std::less<>> FIELD_KIND_LABELS = {
    {"number", "число"}, {"int", "целое"},  {"bool", "есть / нет"}, {"scale", "шкала"},
    {"enum", "выбор"},   {"text", "текст"}, {"time", "время"}};

// A kind without a label is shown as it is, so a new kind stays visible before it gets a word
// here.
std::string labelOf(const std::map<std::string, std::string, std::less<>>& labels, const std::string& kind) {
  auto found = labels.find(kind);
  return found == labels.end() ? kind : found->second;
}

// A formula may name a field the type does not have; its code is then shown in place of the name.
std::string fieldName(const Json& type, const std::string& code) {
  const Json* field = findField(type, code);
  return field ? textOf(*field, "name") : code;
}

}  // namespace

std::string proposalDescription(const Json& proposal) {
  const std::string action = textOf(proposal, "action");
  const Json payload = parsedJsonOf(proposal, "payload");
  // Read before the action is known, so a payload that is not an object has to be tolerated here.
  const std::string field_code = valueText(payload.is_object() ? payload.value("field_code", Json()) : Json());
  if (action == "add_field") {
    std::string text =
        "добавить поле «" + textOf(payload, "name") + "» (" + labelOf(PROPOSAL_KIND_LABELS, textOf(payload, "kind"));
    if (!textOf(payload, "unit").empty()) text += ", " + textOf(payload, "unit");
    const Json options = payload.value("options", Json());
    // The choices go inside the same brackets: an enum "Когда" with "утро" and "вечер" reads
    // "добавить поле «Когда» (список: утро / вечер)".
    if (options.is_array() && !options.empty()) {
      text += ": ";
      for (size_t index = 0; index < options.size(); ++index) text += (index ? " / " : "") + valueText(options[index]);
    }
    return text + ")";
  }
  if (action == "add_option") {
    return "добавить вариант «" + valueText(payload.value("option", Json())) + "» в поле " + field_code;
  }
  if (action == "hide_field") return "скрыть поле " + field_code + " (старые записи останутся)";
  if (action == "show_field") return "снова показать поле " + field_code;
  // An unknown action is shown by its raw name.
  return action;
}

std::string fieldKindCaption(const Json& field) {
  const std::string kind = textOf(field, "kind");
  const Json options = parsedJsonOf(field, "options");
  // Both bounds are needed for the range; a scale lacking one gets the plain label "шкала".
  if (kind == "scale" && options.is_object() && options.contains("min") && options.contains("max")) {
    return "шкала " + valueText(options["min"]) + "–" + valueText(options["max"]);
  }
  return labelOf(FIELD_KIND_LABELS, kind);
}

std::string formulaCaption(const Json& type, const Json& field) {
  const Json formula = parsedJsonOf(field, "formula");
  if (!formula.is_object()) return "";
  std::string text = "= " + fieldName(type, textOf(formula, "mul"));
  const std::string by = textOf(formula, "by");
  // A formula without `by` has no weights, so the caption ends at the name: "= Минуты".
  if (by.empty()) return text;
  text += " × вес «" + fieldName(type, by) + "» (";
  const Json k = formula.value("k", Json::object());
  const Json* by_field = findField(type, by);
  const Json options = by_field ? parsedJsonOf(*by_field, "options") : Json();
  // The weights in the order of the list's options, which is how the person thinks of them.
  Json order = options.is_array() ? options : Json::array();
  // When the weighting field is missing or has no list of options, the keys of `k` supply the
  // order instead.
  if (order.empty() && k.is_object()) {
    for (const auto& [option, weight] : k.items()) order.push_back(option);
  }
  bool first = true;
  for (const Json& option : order) {
    const std::string name = valueText(option);
    // An option without a numeric weight is left out. The checks must stand in this order, since
    // `k` is const and reading an absent key from it is not allowed.
    if (!k.is_object() || !k.contains(name) || !k[name].is_number()) continue;
    text += (first ? "" : " · ") + name + " " + formatNumber(k[name].get<double>(), 1);
    first = false;
  }
  return text + ")";
}

std::string typeSummary(const Json& type) {
  std::string text;
  int shown = 0;
  for (const Json& field : fieldsOf(type)) {
    // Fields numbered 0, 1 and 2 are added; the fourth one ends the loop.
    if (shown++ == 3) break;
    text += (text.empty() ? "" : " · ") + toLowerText(textOf(field, "name"));
  }
  if (auto rel = parseNumber(type.value("threshold_rel", Json()))) {
    // The threshold is stored as a share, so 0.2 reads "порог 20%". An absolute threshold is not
    // mentioned in the summary. The explicit std::string is needed because two character pointers
    // cannot be added.
    text += (text.empty() ? "" : " · ") + std::string("порог ") + formatNumber(*rel * 100, 0) + "%";
  }
  return text;
}

}  // namespace velun
