/*
 * Turns the current program into one JSON object and turns such an object, or its text, back into
 * a new program. On the way out, exportProfile collects the sections one after another from the
 * repository, and OrderedJson keeps them in the order they were added. On the way in, the text is
 * parsed, the format marker and the types are checked, and createProfile does the writing.
 * importQuestion runs the same checks but only works out the name, so a caller can ask before
 * anything is stored.
 */
#include "core/journal/program_export.hpp"

#include <set>

#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/journal/documents.hpp"
#include "core/journal/goal_templates.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/program_create.hpp"
#include "core/journal/rules.hpp"
#include "core/storage/person.hpp"
#include "core/storage/profiles.hpp"

namespace velun {
namespace {

// Columns such as aliases hold JSON as text; parsing it here puts real arrays and objects into the
// export instead of escaped strings. A NULL column is not a string, so it yields the fallback:
// NULL aliases become [].
Json parsedOr(const Json& text, Json fallback) {
  return text.is_string() ? parseJsonOr(text.get<std::string>(), std::move(fallback)) : fallback;
}

// Accepts a flag stored as a number or as a JSON boolean: 1 and true give true, while 0, null and
// a text give false.
bool truthy(const Json& value) { return value.is_number() ? value.get<double>() != 0 : value == true; }

// Types that belong to a component, are deleted or are not active stay out. The rowid breaks ties
// in sort, so equal sort values still come out in a stable order.
OrderedJson exportTypes(const Repository& repo) {
  OrderedJson types = OrderedJson::array();
  Rows rows = repo.db().select(
      "SELECT * FROM types WHERE profile_id = ? AND status = 'active' AND deleted = 0 AND component IS NULL "
      "ORDER BY sort, rowid",
      {repo.profileId()});
  for (const Row& type : rows) {
    OrderedJson fields = OrderedJson::array();
    for (const Row& field : repo.db().select(
             "SELECT * FROM type_fields WHERE type_id = ? AND deleted = 0 ORDER BY sort, rowid", {type["id"]})) {
      fields.push_back({{"code", field["code"]},
                        {"name", field["name"]},
                        {"kind", field["kind"]},
                        {"unit", field["unit"]},
                        {"options", parsedOr(field["options"], nullptr)},
                        {"formula", parsedOr(field["formula"], nullptr)},
                        {"from_item", field["from_item"]},
                        {"required", field["required"]},
                        {"in_journal", field["in_journal"]},
                        {"short", field["short"]}});
    }
    OrderedJson entry;
    // Each key is both the column name and the name in the export, so renaming a column here also
    // changes the file format.
    for (const char* key : {"code", "name", "has_items", "main_field", "threshold_rel", "threshold_abs", "aggregate",
                            "grp", "in_filter", "in_all", "chart", "band_low", "band_high", "hint", "combine"}) {
      entry[key] = type[key];
    }
    entry["fields"] = std::move(fields);
    types.push_back(std::move(entry));
  }
  return types;
}

// Each item names its type by code rather than by row id, because an id means nothing in another
// database.
OrderedJson exportItems(const Repository& repo) {
  OrderedJson items = OrderedJson::array();
  for (const Row& item : repo.db().select(
           "SELECT i.*, t.code AS type_code FROM items i JOIN types t ON t.id = i.type_id "
           "WHERE t.profile_id = ? AND t.component IS NULL AND t.deleted = 0 AND i.deleted = 0 "
           "ORDER BY t.sort, i.name, i.rowid",
           {repo.profileId()})) {
    OrderedJson entry = {{"type", item["type_code"]},
                         {"name", item["name"]},
                         {"aliases", parsedOr(item["aliases"], Json::array())},
                         {"basis_amount", item["basis_amount"]},
                         {"basis_unit", item["basis_unit"]},
                         {"data", parsedOr(item["data"], Json::object())},
                         {"source", item["source"]}};
    // The three portion keys go together: without an amount they are left out altogether, not
    // written as null.
    if (!item["portion_amount"].is_null()) {
      entry["portion_name"] = item["portion_name"];
      entry["portion_amount"] = item["portion_amount"];
      entry["portion_unit"] = item["portion_unit"];
    }
    items.push_back(std::move(entry));
  }
  return items;
}

// Merges the program's own quick templates with the person's buttons. The types must already be
// exported, since their codes decide which of the person's buttons fit this program.
OrderedJson exportQuickTemplates(const Repository& repo, const Row& profile, const OrderedJson& types) {
  std::set<std::string> codes;
  for (const auto& type : types) codes.insert(type["code"].get<std::string>());
  OrderedJson result = OrderedJson::array();
  std::set<std::string> labels;
  auto add = [&](const Json& entry) {
    if (!entry.is_object()) return;
    const std::string label = entry.value("label", std::string());
    // The first entry with a label wins. The program's templates are added first, so a personal
    // button labelled like one of them is dropped.
    if (!labels.insert(label).second) return;
    result.push_back({{"label", label},
                      {"icon", entry.value("icon", std::string())},
                      {"events", entry.value("events", Json::array())}});
  };
  for (const Json& entry : parsedOr(profile["quick_templates"], Json::array())) add(entry);
  const Json person = getPerson(repo);
  for (const Json& button : person["quick"]) {
    bool all_known = true;
    // One unknown type rules out the whole button: with food and smoke events but only food
    // exported, nothing of it goes.
    for (const Json& event : button["events"]) all_known = all_known && codes.count(event["type"].get<std::string>());
    if (all_known) add(button);
  }
  return result;
}

}  // namespace

// Needs a program in use and throws a UserError without one. Sections with nothing in them are
// still written as empty arrays or objects, except goals and quick templates, whose keys appear
// only when asked for.
OrderedJson exportProfile(const Repository& repo, const ExportOptions& options) {
  auto profile = currentProfile(repo);
  if (!profile) throw UserError("профиля нет");
  OrderedJson out;
  out["format"] = "velunor-profile";
  out["version"] = 1;
  out["exported_at"] = repo.nowIso();
  out["profile"] = {{"name", (*profile)["name"]}, {"description", (*profile)["description"]}};
  out["types"] = exportTypes(repo);
  out["items"] = exportItems(repo);

  OrderedJson prompts = OrderedJson::object();
  // The join on current_rev picks just the revision in force, so the prompt's earlier revisions do
  // not leave the database.
  for (const Row& prompt : repo.db().select(
           "SELECT p.code, r.body FROM prompts p JOIN prompt_revisions r ON r.id = p.current_rev "
           "WHERE p.profile_id = ? AND p.deleted = 0 ORDER BY p.code",
           {repo.profileId()})) {
    prompts[prompt["code"].get<std::string>()] = prompt["body"];
  }
  out["prompts"] = std::move(prompts);

  OrderedJson rules = OrderedJson::array();
  for (const Row& rule : listRules(repo, "program")) rules.push_back(OrderedJson(rule["text"]));
  out["rules"] = std::move(rules);

  OrderedJson measures = OrderedJson::array();
  for (const Row& measure : listMeasures(repo)) {
    measures.push_back({{"name", measure["name"]},
                        {"amount", measure["amount"]},
                        {"unit", measure["unit"]},
                        {"verified", truthy(measure["verified"])},
                        {"note", measure["note"]}});
  }
  out["measures"] = std::move(measures);

  OrderedJson documents = OrderedJson::object();
  if (auto main = getDocument(repo, "main")) {
    // Only the title and the skeleton are taken from the main document, not its current text. A
    // skeleton that is not a string becomes "".
    documents["main"] = {{"title", (*main)["title"]},
                         {"skeleton", (*main)["skeleton"].is_string() ? (*main)["skeleton"] : Json("")}};
  }
  out["documents"] = std::move(documents);

  if (options.goals) out["goal_templates"] = exportGoalTemplates(repo);
  // Reads out["types"], so it has to come after the types section is filled.
  if (options.quick) out["quick_templates"] = exportQuickTemplates(repo, *profile, out["types"]);
  return out;
}

// The forbidden characters are all ASCII, and no byte of a multi-byte UTF-8 character equals one
// of them, so replacing byte by byte leaves Cyrillic intact. For example, "A/B: 1" gives
// "программа-A_B_ 1.json".
std::string exportFileName(std::string_view program_name) {
  std::string name(program_name);
  for (char& ch : name) {
    if (std::string_view("\\/:*?\"<>|").find(ch) != std::string_view::npos) ch = '_';
  }
  return "программа-" + name + ".json";
}

namespace {

Json profileFile(std::string_view text) {
  Json data = parseJson(text);
  if (data.is_discarded()) throw UserError("это не JSON");
  return data;
}

void checkProfileFile(const Json& data) {
  // The object test comes first because value() throws on anything but an object. A missing format
  // reads as null and fails the comparison too.
  if (!data.is_object() || data.value("format", Json()) != "velunor-profile") {
    throw UserError("это не файл профиля ИИ-велунора");
  }
  if (!data.contains("types") || !data["types"].is_array()) throw UserError("в файле нет типов");
}

}  // namespace

// Only parses; the format check waits in importProfileData, so text and ready objects pass the
// same one.
std::string importProfile(Repository& repo, std::string_view text, bool make_current) {
  return importProfileData(repo, profileFile(text), make_current);
}

std::string importProfileData(Repository& repo, const Json& data, bool make_current) {
  checkProfileFile(data);
  return createProfile(repo, ProfileSource::fromImport(data), make_current);
}

// Unreadable or foreign text fails here, before the person is asked. The name is the one free at
// this moment.
Json importQuestion(const Repository& repo, std::string_view text, bool from_file) {
  const Json data = profileFile(text);
  checkProfileFile(data);
  const std::string name = newProfileName(repo, ProfileSource::fromImport(data));
  return {{"name", name},
          {"question", "Создать программу «" + name + "» " + (from_file ? "из файла" : "из текста") +
                           " и перейти на неё?"}};
}

std::string importedNote(std::string_view name) {
  return "Программа «" + std::string(name) + "» создана. Открыта прежняя; перейти на новую — «Перейти» в списке выше.";
}

}  // namespace velun
