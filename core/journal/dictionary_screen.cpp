/*
 * Builds the JSON that the dictionary screen shows and writes its forms back to storage. On the
 * way out, numbers become text and aliases a comma-separated line; on the way in, the save
 * functions parse them again and turn blanks into null. Lookups go through programItem and
 * programType, which throw a UserError when nothing is found, so the code after them can rely on a
 * real row. Form input is parsed before anything is written.
 */
#include "core/journal/dictionary_screen.hpp"

#include "core/common/errors.hpp"
#include "core/common/text.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/items.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

const char* const BASIS_UNITS[] = {"г", "мл", "шт", "кружка"};
const char* const NOT_FOUND = "в справочнике такого нет";

// Text that is not a number gives an empty string, which is what an input with no value shows. Up
// to three decimals are asked for by default because this text is loaded back into forms and saved
// again.
std::string numberText(const Json& value, int decimals = 3) {
  auto number = parseNumber(value);
  return number ? formatNumber(*number, decimals) : std::string();
}

// A number input of a form, null when empty; an unreadable one is refused with the input's label.
Json numberOrNull(const Json& value, std::string_view label) {
  auto number = formNumber(value, label);
  return number ? Json(*number) : Json(nullptr);
}

// Text of spaces alone counts as blank, so it is stored as null rather than as an invisible value.
Json textOrNull(const Json& row, std::string_view key) {
  const std::string text = trim(textOf(row, key));
  return text.empty() ? Json(nullptr) : Json(text);
}

// Returns pointers rather than copies, so `type` must stay alive and unchanged while the result is
// in use.
std::vector<const Json*> itemFields(const Json& type) {
  std::vector<const Json*> fields;
  for (const Json& field : fieldsOf(type)) {
    if (flagOf(field, "from_item")) fields.push_back(&field);
  }
  return fields;
}

// An array passes through as it is; other input is read as text and split, so both a form's text
// line and a ready list are accepted.
Json aliasesFromText(const Json& given) {
  if (given.is_array()) return given;
  Json aliases = Json::array();
  for (std::string& alias : splitList(valueText(given))) aliases.push_back(std::move(alias));
  return aliases;
}

std::string joined(const Json& texts, const char* separator) {
  std::string out;
  for (const Json& text : texts) {
    if (!text.is_string()) continue;
    out += (out.empty() ? "" : separator) + text.get<std::string>();
  }
  return out;
}

// `query` must already be normalised by the caller; only the stored text is normalised here.
bool containsNormalised(const Json& text, const std::string& query) {
  return text.is_string() && normalizeText(text.get<std::string>()).find(query) != std::string::npos;
}

// Throws instead of returning an empty row, so callers can also use it purely as an existence
// check.
Row programItem(const Repository& repo, std::string_view item_id) {
  auto item = findProgramItem(repo, item_id);
  if (!item) throw UserError(NOT_FOUND);
  return std::move(*item);
}

Row programType(const Repository& repo, std::string_view type_id) {
  auto type = loadType(repo, type_id);
  if (!type) throw UserError("типа нет");
  return *type;
}

// Only "мл" gets the millilitre label; other basis units, including "шт" and an empty one, are
// labelled in grams.
std::string portionLabel(std::string_view basis_unit) {
  return basis_unit == "мл" ? "весит / объём, мл" : "весит / объём, г";
}

}  // namespace

std::string itemCompositionLine(const Json& type, const Json& item) {
  const Json data = parsedJsonOf(item, "data");
  const std::string basis_unit = textOf(item, "basis_unit");
  std::string parts;
  for (const Json* field : itemFields(type)) {
    // Composition that is not an object has no keyed values to read, so the line falls through to
    // "состав не указан".
    if (!data.is_object()) break;
    auto value = parseNumber(data.value(textOf(*field, "code"), Json()));
    if (!value) continue;
    std::string part = toLowerText(textOf(*field, "name")) + " " + formatNumber(*value, 1);
    if (!textOf(*field, "unit").empty()) part += " " + textOf(*field, "unit");
    parts += (parts.empty() ? "" : " · ") + part;
  }
  std::string line;
  if (parts.empty()) {
    line = "состав не указан";
  } else {
    // A missing basis reads as "на 1 шт", the same fallback amount of 1 that itemComposition uses
    // when it scales values.
    auto basis = parseNumber(item.value("basis_amount", Json()));
    line = "на " + formatNumber(basis.value_or(1), 1) + " " + (basis_unit.empty() ? "шт" : basis_unit) + ": " + parts;
  }
  if (auto portion = parseNumber(item.value("portion_amount", Json()))) {
    const std::string name = textOf(item, "portion_name");
    // A portion without its own unit is shown in the basis unit, matching how portionSize treats
    // it.
    const std::string unit = textOf(item, "portion_unit").empty() ? basis_unit : textOf(item, "portion_unit");
    line += " · " + (name.empty() ? std::string("порция") : name) + " " + formatNumber(*portion, 1);
    if (!unit.empty()) line += " " + unit;
  }
  return line;
}

// Types without a dictionary are skipped before counting. The opening chip is the one with code
// "food"; failing that it is the first chip, and with no chips at all it stays null.
Json dictionaryChips(const Repository& repo) {
  Json chips = Json::array();
  Json initial = nullptr;
  for (const Row& type : loadTypes(repo)) {
    if (!flagOf(type, "has_items")) continue;
    const Json count =
        repo.db().scalar("SELECT count(*) FROM items WHERE type_id = ? AND deleted = 0", {type["id"]});
    chips.push_back({{"type_id", type["id"]},
                     {"code", type["code"]},
                     {"name", type["name"]},
                     {"label", textOf(type, "name") + " " + valueText(count)}});
    if (type["code"] == "food") initial = type["id"];
  }
  if (initial.is_null() && !chips.empty()) initial = chips[0]["type_id"];
  const size_t measures = listMeasures(repo).size();
  return {{"chips", std::move(chips)},
          {"measures", {{"label", "Меры " + std::to_string(measures)}}},
          {"initial", initial}};
}

// The query is normalised once, outside the loop. An empty one matches each item, so it lists the
// whole type; an unknown type is refused rather than shown as an empty list.
Json dictionaryItems(const Repository& repo, std::string_view type_id, std::string_view query) {
  const Row type = programType(repo, type_id);
  const std::string wanted = normalizeText(query);
  Json rows = Json::array();
  for (const Row& item : itemsOfType(repo, type_id)) {
    bool matches = wanted.empty() || containsNormalised(item["name"], wanted);
    // A name match already decides the row; aliases can only add a match, never remove one.
    for (const Json& alias : item["aliases"]) matches = matches || containsNormalised(alias, wanted);
    if (!matches) continue;
    const std::string source = textOf(item, "source");
    rows.push_back({{"id", item["id"]},
                    {"name", item["name"]},
                    {"aliases", joined(item["aliases"], ", ")},
                    {"line", itemCompositionLine(type, item)},
                    {"source", source.empty() ? "—" : source},
                    {"uses", item["uses"]}});
  }
  return rows;
}

Json itemEditorForm(const Repository& repo, std::string_view type_id_in, std::string_view item_id,
                    std::string_view name) {
  Row item;
  std::string type_id(type_id_in);
  if (!item_id.empty()) {
    item = programItem(repo, item_id);
    // An existing item's own type replaces the one passed in, so the inputs always fit the stored
    // composition.
    type_id = textOf(item, "type_id");
  }
  const Row type = programType(repo, type_id);
  const auto fields = itemFields(type);
  Json inputs = Json::array();
  Json data = Json::object();
  // A new item has no row to read, so its composition starts empty.
  const Json stored = item.is_object() ? item.value("data", Json::object()) : Json::object();
  for (const Json* field : fields) {
    const std::string code = textOf(*field, "code");
    const std::string unit = textOf(*field, "unit");
    inputs.push_back({{"code", code}, {"label", textOf(*field, "name") + (unit.empty() ? "" : ", " + unit)}});
    // Each composition field gets a key even when nothing is stored, with empty text as its value,
    // so the form has an entry for each input it shows.
    data[code] = numberText(stored.value(code, Json()));
  }
  Json portion_labels = Json::object();
  Json units = Json::array();
  for (const char* unit : BASIS_UNITS) {
    // Keyed by unit, so the label can follow the unit chosen in the form without another request.
    portion_labels[unit] = portionLabel(unit);
    units.push_back(unit);
  }
  const bool is_new = item_id.empty();
  const std::string item_name = is_new ? trim(name) : textOf(item, "name");
  // A new item of a type without composition gets no basis: it would only mislead later conversions.
  const bool composed = !fields.empty();
  // `id` is null for a new item, and saveItemFromEditor reads that as a request to create one.
  // Number inputs carry text, not numbers, because they are parsed again on saving.
  Json form = {
      {"type_id", type_id},
      {"id", is_new ? Json(nullptr) : item["id"]},
      {"name", item_name},
      {"aliases", is_new ? std::string() : joined(item["aliases"], ", ")},
      {"basis_amount", is_new ? (composed ? "100" : "") : numberText(item.value("basis_amount", Json()))},
      {"basis_unit", is_new ? (composed ? "г" : "") : textOf(item, "basis_unit")},
      {"portion_name", is_new ? std::string() : textOf(item, "portion_name")},
      {"portion_amount", is_new ? std::string() : numberText(item.value("portion_amount", Json()))},
      {"data", std::move(data)},
  };
  return {{"form", std::move(form)},
          {"fields", std::move(inputs)},
          {"composed", composed},
          {"units", std::move(units)},
          {"portionLabels", std::move(portion_labels)},
          {"confirmDelete", "Удалить «" + item_name + "»? Старые записи журнала сохранят свои цифры."}};
}

// Looks the item up first to learn its type, then adds `type_id` beside the form so the screen can
// switch to the matching chip.
Json openDictionaryItem(const Repository& repo, std::string_view item_id) {
  const Row item = programItem(repo, item_id);
  Json editor = itemEditorForm(repo, textOf(item, "type_id"), item_id);
  editor["type_id"] = item["type_id"];
  return editor;
}

Row saveItemFromEditor(Repository& repo, const Json& form) {
  const std::string name = trim(textOf(form, "name"));
  if (name.empty()) throw UserError("у имени пусто");
  const std::string item_id = textOf(form, "id");
  // For an existing item the type comes from storage, and the form's `type_id` is ignored, so an
  // edit cannot move an item to another type or check it against the wrong fields.
  const std::string type_id = item_id.empty() ? textOf(form, "type_id") : textOf(programItem(repo, item_id), "type_id");
  const Row type = programType(repo, type_id);

  Json data = Json::object();
  const Json given = form.value("data", Json::object());
  for (const Json* field : itemFields(type)) {
    const std::string code = textOf(*field, "code");
    // Only the type's own composition fields are read; other keys in the form's data are dropped.
    if (!given.is_object() || !given.contains(code)) continue;
    // An empty input yields no number, so its key is left out instead of being stored as zero.
    if (auto number = formNumber(given[code], textOf(*field, "name"))) data[code] = *number;
  }
  const Json basis_unit = textOrNull(form, "basis_unit");
  const Json basis_amount = numberOrNull(form.value("basis_amount", Json()), "Состав на");
  // The label is chosen by the form's basis unit, so a refusal names the input as the person saw
  // it.
  const Json portion_amount =
      numberOrNull(form.value("portion_amount", Json()), portionLabel(textOf(form, "basis_unit")));
  const Json portion_name = textOrNull(form, "portion_name");
  // The portion is measured in the basis unit, which keeps it usable by portionSize. Without an
  // amount the unit is null too, even when a portion name was given.
  const Json portion_unit = portion_amount.is_null() ? Json(nullptr) : basis_unit;

  // Form values are parsed above, so a bad number is refused before the transaction opens. Inside
  // it, an update is read back before returning, so the caller gets the row as stored.
  return repo.db().transaction([&] {
    if (item_id.empty()) {
      ItemOptions options;
      options.data = data;
      options.basis_amount = basis_amount;
      options.basis_unit = basis_unit;
      options.aliases = aliasesFromText(form.value("aliases", Json()));
      options.source = "пользователь";
      options.created_by = "user";
      options.portion_name = portion_name;
      options.portion_amount = portion_amount;
      options.portion_unit = portion_unit;
      return createItem(repo, type_id, name, options);
    }
    updateItem(repo, item_id, {{"name", name},
                               {"aliases", aliasesFromText(form.value("aliases", Json()))},
                               {"basis_amount", basis_amount},
                               {"basis_unit", basis_unit},
                               {"data", data},
                               {"portion_name", portion_name},
                               {"portion_amount", portion_amount},
                               {"portion_unit", portion_unit}});
    return programItem(repo, item_id);
  });
}

// The lookup's result is discarded; it is called for its exception, so an id that finds no item is
// refused before deleteItem runs.
void deleteDictionaryItem(Repository& repo, std::string_view item_id) {
  (void)programItem(repo, item_id);
  deleteItem(repo, item_id);
}

void setDictionaryItemPortion(Repository& repo, std::string_view item_id, const Json& portion) {
  const Row item = programItem(repo, item_id);
  const Json amount = numberOrNull(portion.value("portion_amount", Json()), portionLabel(textOf(item, "basis_unit")));
  const Json name = textOrNull(portion, "portion_name");
  // Without an amount the unit is cleared as well, while a name given alone is still passed on.
  setItemPortion(repo, item_id, name, amount, amount.is_null() ? Json(nullptr) : item["basis_unit"]);
}

// An amount appears twice on purpose: rounded to one decimal in `line` for reading, and with up to
// three in `form`, so that opening and saving a measure does not cut 12.25 down to one decimal.
Json measureRows(const Repository& repo) {
  Json rows = Json::array();
  for (const Row& measure : listMeasures(repo)) {
    const std::string name = textOf(measure, "name");
    const std::string note = textOf(measure, "note");
    const bool verified = flagOf(measure, "verified");
    std::string line = numberText(measure["amount"], 1) + " " + textOf(measure, "unit");
    if (!note.empty()) line += " · " + note;
    rows.push_back({{"id", measure["id"]},
                    {"name", name},
                    {"line", line},
                    {"verified", verified},
                    {"tag", verified ? "измерено" : "не выверено"},
                    {"confirmDelete", "Удалить меру «" + name + "»? Старые записи журнала сохранят свои цифры."},
                    {"form",
                     {{"name", name},
                      {"amount", numberText(measure["amount"])},
                      {"unit", textOf(measure, "unit")},
                      {"verified", verified},
                      {"note", note}}}});
  }
  return rows;
}

void deleteProgramMeasure(Repository& repo, std::string_view measure_id) {
  // The profile is part of the condition, so a measure of another profile, like one already
  // deleted, counts as zero and is refused with the same message.
  const Json live = repo.db().scalar("SELECT count(*) FROM measures WHERE id = ? AND profile_id = ? AND deleted = 0",
                                     {measure_id, repo.profileId()});
  if (live != 1) throw UserError("меры нет");
  deleteMeasure(repo, measure_id);
}

// An empty amount is passed on as null and an unreadable one is refused by its label before
// saveMeasure is reached.
std::string saveMeasureFromForm(Repository& repo, const Json& form) {
  Json measure = {{"name", textOf(form, "name")},
                  {"amount", numberOrNull(form.value("amount", Json()), "Объём / вес")},
                  {"unit", textOf(form, "unit")},
                  {"verified", flagOf(form, "verified")}};
  // A blank note leaves the key out altogether instead of sending null.
  if (const Json note = textOrNull(form, "note"); !note.is_null()) measure["note"] = note;
  return saveMeasure(repo, measure);
}

}  // namespace velun
