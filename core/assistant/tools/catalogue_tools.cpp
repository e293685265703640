/*
 * Carries out three tool calls of the model on the catalogue: listing a type's names, saving a
 * name with its composition, and saving a household measure. Each reads its arguments leniently,
 * answers a bad request with a refusal the model can act on, and otherwise returns a text; the two
 * saving tools also attach structured data about what was saved. Types are loaded again on each
 * call that needs them, so no state is kept here between calls.
 */
#include <limits>
#include <vector>

#include "core/assistant/tools/catalogue_fill.hpp"
#include "core/assistant/tools/journal_tools.hpp"
#include "core/assistant/tools/record_checks.hpp"
#include "core/assistant/tools/tool_rules.hpp"
#include "core/common/text.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/items.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/similar_items.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

// Limits the lines in one reply, not the search; the totals in the heading still count the names
// beyond it.
constexpr size_t kListedNames = 150;

// Turns an empty argument into null, so the saved options can tell "not given" from a value.
Json textOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

Json numberOrNull(std::optional<double> number) { return number ? Json(*number) : Json(); }

// Only the type's catalogue fields with numbers: the composition a name can carry.
Json catalogueData(const Json& type, const Json& data) {
  // Walks the type's fields rather than the incoming data, so unknown codes never get through. If
  // kcal is the only field flagged from_item, {kcal: "12,5", colour: 3} becomes {kcal: 12.5}.
  Json kept = Json::object();
  if (!data.is_object()) return kept;
  for (const Json& field : fieldsOf(type)) {
    const std::string code = textOf(field, "code");
    if (!flagOf(field, "from_item") || !data.contains(code)) continue;
    if (auto number = parseNumber(data[code])) kept[code] = *number;
  }
  return kept;
}

}  // namespace

ToolResult listItemsTool(const Json& args, ToolContext& ctx) {
  const Rows types = loadTypes(ctx.repo);
  const std::string code = textArgument(args, "type");
  auto type = activeType(types, code);
  if (!type) {
    // The refusal lists the codes that have a catalogue, which lets the model repeat the call with
    // a valid one.
    std::string codes;
    for (const Row& candidate : types) {
      if (flagOf(candidate, "has_items")) codes += (codes.empty() ? "" : ", ") + textOf(candidate, "code");
    }
    return refused("Нет вида «" + code + "». Виды со справочником: " + codes + ".");
  }
  if (!flagOf(*type, "has_items")) return refused("У вида «" + textOf(*type, "name") + "» нет справочника.");

  const std::string type_id = textOf(*type, "id");
  const std::string query = textArgument(args, "query");
  // Loaded even when there is a query, because its size is the total in "n из m".
  const Rows all = itemsOfType(ctx.repo, type_id);
  // The similarity search runs without a practical limit so that its size is the real number of
  // matches; the cut to kListedNames happens when the lines are written.
  const Rows names = query.empty() ? all
                                   : similarItems(ctx.repo, type_id, query,
                                                  {.except_id = "", .limit = std::numeric_limits<size_t>::max()});
  std::string text = "Справочник «" + textOf(*type, "name") + "»";
  text += query.empty() ? ": " + std::to_string(all.size()) + " имён, сначала недавние."
                        : ", похожие на «" + query + "»: " + std::to_string(names.size()) + " из " +
                              std::to_string(all.size()) + ".";
  if (names.empty()) text += " Ничего похожего — тогда имя новое.";
  for (size_t idx = 0; idx < names.size() && idx < kListedNames; ++idx) text += "\n- " + catalogueLine(names[idx]);
  // The check also keeps the unsigned subtraction from wrapping. With 200 names, 150 are listed
  // and the last line says 50 more remain.
  if (names.size() > kListedNames) {
    text += "\n…и ещё " + std::to_string(names.size() - kListedNames) + " — сузь поиск query";
  }
  ToolResult result;
  result.content = text;
  return result;
}

ToolResult saveItemTool(const Json& args, ToolContext& ctx) {
  const std::string code = textArgument(args, "type");
  auto type = activeType(loadTypes(ctx.repo), code);
  // One refusal covers both an unknown type and a type without a catalogue.
  if (!type || !flagOf(*type, "has_items")) return refused("У типа «" + code + "» нет справочника.");
  const std::string name = textArgument(args, "name");
  if (name.empty()) return refused("Нет имени.");

  ItemOptions options;
  // Missing or non-object data gives an empty composition, not a refusal, so a name can be saved
  // without figures.
  options.data = catalogueData(*type, args.value("data", Json()));
  options.basis_amount = numberOrNull(numberArgument(args, "basis_amount"));
  options.basis_unit = textOrNull(textArgument(args, "basis_unit"));
  const Json aliases = args.value("aliases", Json());
  // Anything but an array counts as no aliases, so a single alias sent as plain text is not taken.
  options.aliases = aliases.is_array() ? aliases : Json::array();
  const std::string source = textArgument(args, "source");
  // Without a stated source the figures count as read from a label, unlike names created by
  // findOrCreateItem, which are marked as an estimate.
  options.source = source.empty() ? "этикетка" : source;
  options.portion_name = textOrNull(textArgument(args, "portion_name"));
  options.portion_amount = numberOrNull(numberArgument(args, "portion_amount"));
  const std::string portion_unit = textArgument(args, "portion_unit");
  // A stated unit wins. Otherwise a portion without an amount gets no unit, and one with an amount
  // takes the basis unit: 250 with a basis in "мл" means 250 мл.
  options.portion_unit = !portion_unit.empty()             ? Json(portion_unit)
                         : options.portion_amount.is_null() ? Json()
                                                            : options.basis_unit;

  const Row item = upsertItem(ctx.repo, textOf(*type, "id"), name, options);
  // The returned row says whether the name was added or updated; the wording and isNew both follow
  // this flag.
  const bool is_new = flagOf(item, "new");
  ToolResult result;
  result.content = std::string(is_new ? "Добавлено" : "Обновлено") + " в справочнике: " + textOf(item, "name") + ".";
  result.extra = {{"item", {{"id", item["id"]}, {"name", item["name"]}, {"isNew", is_new}}}};
  return result;
}

// Passes the arguments on with little checking of its own and leaves the rules to saveMeasure. The
// verified flag must be a JSON true; the string "true" or the number 1 leaves the measure
// unverified.
ToolResult saveMeasureTool(const Json& args, ToolContext& ctx) {
  Json measure = {{"name", textArgument(args, "name")},
                  {"amount", numberOrNull(numberArgument(args, "amount"))},
                  {"unit", textArgument(args, "unit")},
                  // Only a plain yes: a measure counts as measured when the user said so.
                  {"verified", args.is_object() && args.value("verified", Json()) == true},
                  {"note", textOrNull(textArgument(args, "note"))}};
  // Only a UserError becomes a refusal the model can read; other exceptions pass on to the caller.
  try {
    saveMeasure(ctx.repo, measure);
  } catch (const UserError& error) {
    return refused(error.what());
  }
  const std::string name = toLowerText(measure["name"].get<std::string>());
  ToolResult result;
  // get<double>() throws on null, so the reply may be built only after saveMeasure has accepted
  // the amount.
  result.content = "Мера сохранена: " + name + " = " + formatNumber(measure["amount"].get<double>()) + " " +
                   measure["unit"].get<std::string>() +
                   (measure["verified"] == true ? "" : " (не выверена — посчитанное через неё будет допущением)") + ".";
  result.extra = {{"measure", name}};
  return result;
}

}  // namespace velun
