/*
 * Ties a journal record to a named catalogue item and works out the record's figures from that
 * item's composition. A name is looked up first and created only when missing; a new one can then
 * be compared with similar names to catch duplicates. For an amount, the conversion to the item's
 * basis unit decides whether figures can be counted at all, and the note explains that conversion.
 * The notes are Russian text for the model, and some name the tool to call next.
 */
#include "core/assistant/tools/catalogue_fill.hpp"

#include "core/assistant/tools/tool_rules.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/amount_conversion.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/items.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/similar_items.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

// Caps the similar names quoted in a note about a new item.
constexpr size_t kSimilarShown = 4;

// One field flagged from_item is enough for the type to count composition.
bool takesComposition(const Json& type) {
  for (const Json& field : fieldsOf(type)) {
    if (flagOf(field, "from_item")) return true;
  }
  return false;
}

// Composition figures as numbers; an estimate written as "12,5" counts like 12.5.
Json numericData(const Json& data) {
  // Entries that do not parse as numbers are dropped, and a non-object gives an empty object, so
  // callers need only test for emptiness.
  Json numbers = Json::object();
  if (!data.is_object()) return numbers;
  for (const auto& [code, raw] : data.items()) {
    if (auto number = parseNumber(raw)) numbers[code] = *number;
  }
  return numbers;
}

// Null stands for "not given", which keeps a missing argument distinct from an empty text.
Json textOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

Json numberOrNull(std::optional<double> number) { return number ? Json(*number) : Json(); }

std::string joinSpaced(const std::string& number, const std::string& unit) {
  return unit.empty() ? number : number + " " + unit;
}

// " (банка 250 мл)", " (кружка 300 мл, мера не выверена)", " (одна банка)", " (на 100 г — порции у позиции нет)".
std::string howCounted(const Json& item, const Conversion& conversion, const std::string& basis_unit) {
  const std::string portion_name = trim(textOf(item, "portion_name"));
  const std::string portion = portion_name.empty() ? "порция" : portion_name;
  // The wording follows the route the conversion took, so a new route in convertAmount needs a
  // branch here or it falls through to the last two lines.
  if (conversion.via == "portion") {
    return " (" + portion + " " + joinSpaced(formatNumber(portionSize(item).value_or(0)), basis_unit) + ")";
  }
  if (conversion.via == "measure" && conversion.measure) {
    const Row& measure = *conversion.measure;
    return " (" + textOf(measure, "name") + " " +
           joinSpaced(formatNumber(parseNumber(measure["amount"]).value_or(0)), textOf(measure, "unit")) +
           (flagOf(measure, "verified") ? "" : ", мера не выверена") + ")";
  }
  // For the remaining routes, an item with a portion size reads as one portion; without one, the
  // quantity itself is named as the base.
  if (portionSize(item)) return " (одна " + portion + ")";
  return " (на " + joinSpaced(formatNumber(conversion.quantity), basis_unit) + " — порции у позиции нет)";
}

}  // namespace

NamedItem findOrCreateItem(Repository& repo, const Json& type, std::string_view name, const Json& item_new) {
  const std::string type_id = textOf(type, "id");
  // An existing item is returned as it is, and item_new is ignored.
  if (auto found = findItem(repo, type_id, name)) return {std::move(found), false};
  // The object check comes first because value() throws on JSON that is not an object.
  const Json data = numericData(item_new.is_object() ? item_new.value("data", Json()) : Json());
  // Returns no item and created = false, so callers must check the item before using it.
  if (takesComposition(type) && data.empty()) return {};
  ItemOptions options;
  options.data = data;
  options.basis_amount = numberOrNull(numberArgument(item_new, "basis_amount"));
  options.basis_unit = textOrNull(textArgument(item_new, "basis_unit"));
  options.portion_name = textOrNull(textArgument(item_new, "portion_name"));
  options.portion_amount = numberOrNull(numberArgument(item_new, "portion_amount"));
  // The portion is measured in the basis unit, and stays without a unit when no portion amount was
  // given. A basis in "мл" with a portion of 250 is stored as 250 мл.
  options.portion_unit = options.portion_amount.is_null() ? Json() : options.basis_unit;
  options.source = "оценка ИИ";
  return {createItem(repo, type_id, trim(name), options), true};
}

// The item's own id is excluded, since it is already in the catalogue and would otherwise be
// listed as similar to itself.
std::string similarNamesNote(const Repository& repo, const Json& type, const Row& item) {
  const Rows similar =
      similarItems(repo, textOf(type, "id"), textOf(item, "name"), {.except_id = textOf(item, "id"), .limit = kSimilarShown});
  if (similar.empty()) return {};
  std::string names;
  for (const Row& other : similar) names += (names.empty() ? "" : "; ") + catalogueLine(other);
  return "«" + textOf(item, "name") + "» — НОВОЕ имя в справочнике «" + textOf(type, "name") +
         "». Похожие, что уже есть: " + names +
         ". Если это то же самое — переложи запись под прежнее имя (fix_events, item) и скажи пользователю.";
}

std::string catalogueLine(const Row& item) {
  std::string line = "«" + textOf(item, "name") + "»";
  std::string aliases;
  // Aliases that are not strings are skipped; get<std::string>() would throw on them.
  for (const Json& alias : item.value("aliases", Json::array())) {
    if (alias.is_string()) aliases += (aliases.empty() ? "" : ", ") + alias.get<std::string>();
  }
  if (!aliases.empty()) line += " (ещё: " + aliases + ")";
  const long long uses = item.value("uses", Json(0)).is_number() ? item["uses"].get<long long>() : 0;
  auto last = parseIsoTime(textOf(item, "last_at"));
  // Both a positive count and a readable last time are needed; otherwise the line takes the
  // "записей нет" ending.
  if (uses > 0 && last) return line + " — записей " + std::to_string(uses) + ", последняя " + dayMonth(*last);
  return line + " — записей нет";
}

CatalogueFill catalogueFill(const Repository& repo, const Json& type, const Json& item, std::optional<double> amount,
                            std::string_view unit) {
  CatalogueFill fill;
  const Json data = parsedJsonOf(item, "data");
  // Nothing to count is not an error: the result stays empty and carries no note.
  if (!data.is_object() || data.empty() || !takesComposition(type)) return fill;
  const Rows measures = listMeasures(repo);
  const std::string name = textOf(item, "name");
  const std::string basis_unit = textOf(item, "basis_unit");
  const std::string amount_text = amount ? joinSpaced(formatNumber(*amount), std::string(unit)) : "без количества";
  auto conversion = convertAmount(item, amount, unit, measures);
  // A failed conversion leaves the values empty, and the note tells the model to ask for a weight
  // or volume instead of inventing figures.
  if (!conversion) {
    fill.note = "«" + name + "»: " + amount_text + " не сводится к " + basis_unit +
                " (нет ни упаковки у позиции, ни меры «" + std::string(unit) +
                "») — состав НЕ посчитан; спроси вес/объём, сохрани упаковку (save_item) или меру (save_measure) и "
                "поправь fix_events";
    return fill;
  }
  // Gets the same item, amount, unit and measures as the conversion above; change them together,
  // or the note will describe a different amount from the one counted.
  fill.values = itemComposition(type, item, amount, unit, measures);
  fill.assumedAmount = isAssumedAmount(*conversion);
  // A direct conversion needs no explanation. For 2 "кружка" converted through a 300 мл measure to
  // 600, the note reads "2 кружка → посчитано как 600 мл" followed by the measure.
  if (conversion->via != "direct") {
    fill.note = "«" + name + "»: " + amount_text + " → посчитано как " +
                joinSpaced(formatNumber(conversion->quantity, 1), basis_unit) +
                howCounted(item, *conversion, basis_unit) + (fill.assumedAmount ? " — помечено допущением" : "");
  }
  return fill;
}

}  // namespace velun
