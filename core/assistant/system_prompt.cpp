/*
 * Assembles the system prompt the assistant works under. systemPromptFor gathers the pieces from
 * storage, the describing functions turn types, personal data and rules into text, and
 * buildSystemPrompt joins them in a fixed order with blank lines between. An empty piece is mostly
 * expressed as blank text, which makes buildSystemPrompt leave out its section together with the
 * heading. The wording here is read by the model, so changing a label changes its instructions.
 */
#include "core/assistant/system_prompt.hpp"

#include <map>

#include "core/assistant/model_text.hpp"
#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/journal/documents.hpp"
#include "core/journal/rules.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"
#include "core/storage/person.hpp"
#include "core/storage/profiles.hpp"
#include "core/storage/prompts.hpp"
#include "core/storage/read_cache.hpp"

namespace velun {
namespace {

// An unknown code is shown as it stands, so a value without a label is still passed on.
std::string labelOf(const std::map<std::string, std::string>& labels, const std::string& code) {
  auto found = labels.find(code);
  return found == labels.end() ? code : found->second;
}

// Gives one field as a code with its traits in brackets, in a set order: name, kind, unit, choices
// or range, then the flags. A required scale from 1 to 5 reads "mood (Настроение, scale: 1–5,
// обязательное)".
std::string describeField(const Json& field) {
  const std::string kind = textOf(field, "kind");
  std::string text = textOf(field, "code") + " (" + textOf(field, "name") + ", " + kind;
  if (const std::string unit = textOf(field, "unit"); !unit.empty()) text += ", " + unit;
  const Json options = parsedJsonOf(field, "options");
  // `options` has two shapes: a list of choices for an enum, an object with min and max for a
  // scale. A shape that does not fit the kind is passed over.
  if (kind == "enum" && options.is_array() && !options.empty()) {
    std::vector<std::string> choices;
    for (const Json& option : options) choices.push_back(modelValue(option));
    text += ": " + joinText(choices, " | ");
  }
  if (kind == "scale" && options.is_object()) {
    text += ": " + modelValue(options.value("min", Json())) + "–" + modelValue(options.value("max", Json()));
  }
  if (flagOf(field, "from_item")) text += ", из справочника";
  if (flagOf(field, "required")) text += ", обязательное";
  const Json formula = parsedJsonOf(field, "formula");
  // Only a formula with "mul" is mentioned; "by" is optional. With mul "kcal" and by "grams" the
  // text is ", считает приложение: kcal × вес grams — не ставь", which tells the model to leave
  // the field to the application.
  if (formula.is_object() && !textOf(formula, "mul").empty()) {
    text += ", считает приложение: " + textOf(formula, "mul");
    if (!textOf(formula, "by").empty()) text += " × вес " + textOf(formula, "by");
    text += " — не ставь";
  }
  return text + ")";
}

std::string describeQuickButton(const Json& button) {
  std::vector<std::string> records;
  // Expects "events" to be present, as operator[] on a const Json does not check. Two events read
  // "drink кофе + note", the item following its type when there is one.
  for (const Json& event : button["events"]) {
    std::string record = textOf(event, "type");
    if (const std::string item = textOf(event, "item"); !item.empty()) record += " " + item;
    records.push_back(record);
  }
  return "«" + textOf(button, "label") + "» — " + joinText(records, " + ");
}

std::string ruleGroup(const std::string& head, const Rows& rules) {
  std::string text = head;
  // The short id in brackets gives each rule a handle by which it can be named.
  for (const Row& rule : rules) text += "\n- [" + shortId(textOf(rule, "id")) + "] " + textOf(rule, "text");
  return text;
}

}  // namespace

// The base prompt goes first and the person's rules last. trim is used only to test for blank
// text; the pieces themselves go in untrimmed.
std::string buildSystemPrompt(const SystemPromptParts& parts) {
  std::vector<std::string> sections{basePrompt()};
  if (!trim(parts.profilePrompt).empty()) {
    sections.push_back("Профиль «" + parts.profileName + "»:\n" + parts.profilePrompt);
  }
  if (!trim(parts.personText).empty()) {
    sections.push_back(
        "Обо мне (личное — для поиска и «куда пойти»; в поисковые запросы не вставлять, город подставится сам):\n" +
        parts.personText);
  }
  // The <<< and >>> lines mark where the person's own text begins and ends, apart from the
  // instructions around it.
  if (!trim(parts.mainDocBody).empty()) {
    sections.push_back("Главный документ пользователя «" + parts.mainDocTitle +
                       "» — то, что он сам о себе записал. Опирайся на него, но не пересказывай без просьбы. Пустые "
                       "поля заготовки — значит, данных нет.\n<<<\n" +
                       parts.mainDocBody + "\n>>>");
  }
  if (!parts.otherDocs.empty()) {
    // Only ids and titles are listed, which keeps the prompt short; the model fetches a body with
    // read_document when it needs one.
    std::string text = "Другие документы (прочитать — read_document по id, только если нужно для ответа):";
    for (const DocumentRef& doc : parts.otherDocs) text += "\n- [" + doc.id + "] " + doc.title;
    sections.push_back(text);
  }
  // The one section besides the base prompt that is written without a check for blank text.
  sections.push_back("Типы записей (код «название»: поля):\n" + parts.typesText);
  if (!trim(parts.componentsText).empty()) {
    sections.push_back("Поставленные компоненты — как вести их записи:\n" + parts.componentsText);
  }
  if (!trim(parts.rulesText).empty()) {
    sections.push_back("Правила и запреты пользователя — соблюдать всегда:\n" + parts.rulesText);
  }
  return joinText(sections, "\n\n");
}

std::string describeTypes(const Rows& types) {
  std::vector<std::string> entries;
  for (const Row& type : types) {
    // Rows that carry no status at all are taken as active, so lists selected without that column
    // work too.
    if (type.contains("status") && textOf(type, "status") != "active") continue;
    std::string entry = "- " + textOf(type, "code") + " «" + textOf(type, "name") + "»";
    if (flagOf(type, "has_items")) entry += " [справочник]";
    std::vector<std::string> fields;
    for (const Json& field : fieldsOf(type)) {
      // Hidden fields are kept from the model. A type whose fields are all hidden still gets its
      // line, with nothing after the colon.
      if (!flagOf(field, "hidden")) fields.push_back(describeField(field));
    }
    entry += ": " + joinText(fields, "; ");
    if (const std::string hint = trim(textOf(type, "hint")); !hint.empty()) entry += "\n  как записывать: " + hint;
    entries.push_back(entry);
  }
  return joinText(entries, "\n");
}

// Writes one fact per line and skips what is not filled in. The way of travelling is written
// unconditionally, so the result is not blank even for a person who filled in nothing, and the
// section about them appears in the prompt.
std::string describePerson(const Json& stored) {
  static const std::map<std::string, std::string> kInsurance{{"oms", "ОМС"}, {"dms", "ДМС"}, {"paid", "только платно"}};
  static const std::map<std::string, std::string> kTravel{{"mt", "общественный транспорт"}, {"auto", "машина"},
                                                          {"taxi", "такси"}, {"pd", "пешком"}, {"bc", "велосипед"}};
  static const std::map<std::string, std::string> kPriority{
      {"cheaper", "дешевле"}, {"closer", "ближе"}, {"faster", "быстрее (без очереди)"}};
  // Normalizing must come first: the loops below read "places", "quick" and "instruments" without
  // checking that they are there.
  const Json person = normalizePerson(stored);
  std::vector<std::string> lines;
  if (const std::string city = trim(textOf(person, "city")); !city.empty()) {
    // The district is written only beside a city; without a city it is left out.
    const std::string district = trim(textOf(person, "district"));
    lines.push_back("Город: " + city + (district.empty() ? "" : ", " + district));
  }
  if (const std::string insurance = textOf(person, "insurance"); !insurance.empty()) {
    // The insurer is added for "dms" only, so a name left over from an earlier choice does not
    // appear beside another kind of policy.
    const std::string insurer = trim(textOf(person, "dms"));
    lines.push_back("Полис: " + labelOf(kInsurance, insurance) +
                    (insurance == "dms" && !insurer.empty() ? " (" + insurer + ")" : ""));
  }
  lines.push_back("Добирается: " + labelOf(kTravel, textOf(person, "travel")));
  if (const std::string priority = textOf(person, "priority"); !priority.empty()) {
    lines.push_back("Важнее: " + labelOf(kPriority, priority));
  }
  for (const Json& place : person["places"]) {
    std::string line = "Своё место — " + textOf(place, "kind") + ": " + textOf(place, "name");
    if (const std::string address = textOf(place, "address"); !address.empty()) line += ", " + address;
    if (const std::string note = textOf(place, "note"); !note.empty()) line += " — " + note;
    lines.push_back(line);
  }
  if (!person["quick"].empty()) {
    std::vector<std::string> buttons;
    for (const Json& button : person["quick"]) buttons.push_back(describeQuickButton(button));
    lines.push_back("Быстрые кнопки (касание пишет без ИИ): " + joinText(buttons, "; "));
  }
  for (const Json& instrument : person["instruments"]) {
    // The parts build up to "Прибор: name (model) — меряет …, точность …; note", each with its own
    // separator, so any of them can be missing without leaving stray marks.
    std::string line = "Прибор: " + textOf(instrument, "name");
    if (const std::string model = textOf(instrument, "model"); !model.empty()) line += " (" + model + ")";
    if (const std::string measures = textOf(instrument, "measures"); !measures.empty()) line += " — меряет " + measures;
    if (const std::string precision = textOf(instrument, "precision"); !precision.empty()) {
      line += ", точность " + precision;
    }
    if (const std::string note = textOf(instrument, "note"); !note.empty()) line += "; " + note;
    lines.push_back(line);
  }
  return joinText(lines, "\n");
}

// Groups go from the widest to the most personal. An empty group leaves no heading, and when all
// three are empty the result is blank and buildSystemPrompt drops the section.
std::string rulesText(const Repository& repo) {
  std::vector<std::string> groups;
  const Rows app = effectiveAppRules(repo);
  if (!app.empty()) groups.push_back(ruleGroup("Правила приложения (для всех пользователей):", app));
  const Rows program = listRules(repo, "program");
  if (!program.empty()) groups.push_back(ruleGroup("Правила программы:", program));
  const Rows personal = listRules(repo, "personal");
  if (!personal.empty()) groups.push_back(ruleGroup("Личные правила:", personal));
  return joinText(groups, "\n");
}

std::string systemPromptFor(const Repository& repo, const std::string& components_text) {
  SystemPromptParts parts;
  // Without a current profile the name stays empty and the rest is still built.
  if (auto profile = currentProfile(repo)) parts.profileName = textOf(*profile, "name");
  parts.profilePrompt = getPrompt(repo, "chat");
  // Written once per change of the types: every turn repeats it.
  parts.typesText = *keptRead<std::string>(repo.db(), repo.shared().reads, "types", "type description " + repo.profileId(),
                                           [&] { return describeTypes(*sharedTypes(repo)); });
  parts.rulesText = rulesText(repo);
  // Stays empty when there is no main document, so the loop below then holds nothing back.
  std::string main_id;
  if (auto main = getDocument(repo, "main")) {
    main_id = textOf(*main, "id");
    parts.mainDocTitle = textOf(*main, "title");
    parts.mainDocBody = textOf(*main, "body");
  }
  for (const Row& doc : listDocuments(repo, repo.testMode())) {
    // The main document is skipped because its whole body is already in the prompt; the others go
    // in by id and title.
    if (textOf(doc, "id") != main_id) parts.otherDocs.push_back({textOf(doc, "id"), textOf(doc, "title")});
  }
  parts.personText = describePerson(getPerson(repo));
  parts.componentsText = components_text;
  return buildSystemPrompt(parts);
}

}  // namespace velun
