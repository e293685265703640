/*
 * Creates a program together with its contents, from either an import object or a built-in
 * template. partsOf brings both kinds of source into one SourceParts, and fillProgram hands each
 * part to the function that stores it. createProfile runs the insert and the filling in one
 * transaction, with the repository context switched to the new profile for that time.
 * newProfileName works out a name from the same parts without creating anything.
 */
#include "core/journal/program_create.hpp"

#include "core/common/ids.hpp"
#include "core/journal/documents.hpp"
#include "core/journal/goal_templates.hpp"
#include "core/journal/items.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/program_templates.hpp"
#include "core/journal/rules.hpp"
#include "core/journal/types.hpp"
#include "core/storage/profiles.hpp"
#include "core/storage/prompts.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

// The parts of a source in one shape, whether it is a template or an import file.
struct SourceParts {
  // The defaults describe an empty program: a part the source does not supply keeps its default,
  // and fillProgram then writes nothing for it.
  std::string name;
  Json description = nullptr;
  std::string templateCode;
  Json types = Json::array();
  Json prompts = Json::object();
  Json rules = Json::array();
  Json measures = Json::array();
  // Being optional separates a source with no main document from one whose document has an empty
  // body, which is still created.
  std::optional<DocumentTemplate> mainDocument;
  Json items = Json::array();
  Json goalTemplates = Json::array();
  Json quickTemplates = Json::array();
  // Points only at string literals, which live as long as the process, so copying the struct is
  // harmless to it.
  const char* reason = "из шаблона";
};

// A section of the wrong kind counts as empty, so the loops over it need no check of their own.
Json arrayAt(const Json& data, const char* key) {
  return data.contains(key) && data[key].is_array() ? data[key] : Json::array();
}

std::string textAt(const Json& data, const char* key) {
  return data.contains(key) && data[key].is_string() ? data[key].get<std::string>() : std::string();
}

SourceParts partsOf(const ProfileSource& source) {
  SourceParts parts;
  // An object in data decides the case: the import is used even if templateCode is set as well,
  // and the stored template code is then "import".
  if (source.data.is_object()) {
    const Json& data = source.data;
    const Json profile = data.contains("profile") && data["profile"].is_object() ? data["profile"] : Json::object();
    parts.name = textAt(profile, "name");
    if (profile.contains("description") && profile["description"].is_string()) parts.description = profile["description"];
    parts.templateCode = "import";
    parts.types = arrayAt(data, "types");
    if (data.contains("prompts") && data["prompts"].is_object()) parts.prompts = data["prompts"];
    parts.rules = arrayAt(data, "rules");
    parts.measures = arrayAt(data, "measures");
    if (data.contains("documents") && data["documents"].is_object() && data["documents"].contains("main") &&
        data["documents"]["main"].is_object()) {
      const Json& main = data["documents"]["main"];
      // The skeleton takes precedence; body is read only when the skeleton is missing, empty or
      // not a string.
      std::string body = textAt(main, "skeleton");
      if (body.empty()) body = textAt(main, "body");
      parts.mainDocument = DocumentTemplate{textAt(main, "title"), body};
    }
    parts.items = arrayAt(data, "items");
    parts.goalTemplates = arrayAt(data, "goal_templates");
    parts.quickTemplates = arrayAt(data, "quick_templates");
    parts.reason = "импорт";
    return parts;
  }
  // The code is kept even when no template matches it. Such a program has no contents and gets the
  // fallback name from the callers.
  parts.templateCode = source.templateCode;
  if (const ProgramTemplate* tpl = findProgramTemplate(source.templateCode)) {
    parts.name = tpl->name;
    parts.description = tpl->description;
    parts.types = tpl->types;
    if (!tpl->chatPrompt.empty()) parts.prompts["chat"] = tpl->chatPrompt;
    parts.mainDocument = tpl->mainDocument;
    parts.goalTemplates = tpl->goalTemplates;
  }
  return parts;
}

ItemOptions itemOptions(const Json& item) {
  ItemOptions options;
  if (item.contains("data") && item["data"].is_object()) options.data = item["data"];
  if (item.contains("aliases") && item["aliases"].is_array()) options.aliases = item["aliases"];
  // A missing key becomes null here, while a present value is passed on as it is, without a type
  // check.
  options.basis_amount = item.value("basis_amount", Json(nullptr));
  options.basis_unit = item.value("basis_unit", Json(nullptr));
  options.created_by = "user";
  options.source = textAt(item, "source").empty() ? "импорт" : textAt(item, "source");
  options.portion_name = item.value("portion_name", Json(nullptr));
  options.portion_amount = item.value("portion_amount", Json(nullptr));
  options.portion_unit = item.value("portion_unit", Json(nullptr));
  return options;
}

void fillProgram(Repository& repo, const std::string& profile_id, const SourceParts& parts) {
  // Types must come first, because the returned map supplies the type ids for the items below.
  auto type_ids = seedTypes(repo, profile_id, parts.types);
  for (const auto& [code, body] : parts.prompts.items()) {
    if (body.is_string()) setPrompt(repo, code, body.get<std::string>(), "user", std::string_view(parts.reason));
  }
  for (const Json& rule : parts.rules) {
    if (rule.is_string()) addRule(repo, rule.get<std::string>(), "program");
  }
  for (const Json& measure : parts.measures) {
    if (measure.is_object()) saveMeasure(repo, measure);
  }
  if (parts.mainDocument) createDocument(repo, "main", parts.mainDocument->title, parts.mainDocument->body);
  for (const Json& item : parts.items) {
    if (!item.is_object()) continue;
    // An item names its type by text, which must be a key among the types just seeded. An item
    // with any other type is skipped and the rest still go in.
    auto type_id = type_ids.find(textAt(item, "type"));
    if (type_id == type_ids.end()) continue;
    createItem(repo, type_id->second, textAt(item, "name"), itemOptions(item));
  }
  if (!parts.goalTemplates.empty()) seedGoalTemplates(repo, parts.goalTemplates, repo.now());
  if (!parts.quickTemplates.empty()) {
    // Stored without a new stamp: the row was stamped a moment ago when it was inserted.
    repo.db().execute("UPDATE profiles SET quick_templates = ? WHERE id = ?", {parts.quickTemplates.dump(), profile_id});
  }
}

}  // namespace

// The result is a preview that reserves nothing; createProfile works out the name again, so it can
// differ if profiles have changed in between.
std::string newProfileName(const Repository& repo, const ProfileSource& source) {
  const SourceParts parts = partsOf(source);
  return uniqueProfileName(repo, parts.name.empty() ? "Профиль" : parts.name);
}

std::string createProfile(Repository& repo, const ProfileSource& source, bool make_current) {
  const SourceParts parts = partsOf(source);
  checkStoredRow("profiles", Json{{"name", parts.name}, {"description", parts.description}});
  const std::string previous = repo.profileId();
  const std::string id = newId();
  try {
    repo.db().transaction([&] {
      // The name is chosen inside the transaction, right before the insert that uses it. If the
      // source gives none, "Профиль" is the starting point.
      const std::string name = uniqueProfileName(repo, parts.name.empty() ? "Профиль" : parts.name);
      Stamp stamp = repo.sync();
      repo.db().execute(
          "INSERT INTO profiles (id, name, description, template, updated_at, device_id) VALUES (?, ?, ?, ?, ?, ?)",
          {id, name, parts.description, parts.templateCode, stamp.updated_at, stamp.device_id});
      // The program's rows are written as its own, whether or not it is then the one in use.
      repo.context().profileId = id;
      fillProgram(repo, id, parts);
      // As part of the transaction, this setting is committed only along with a completely filled
      // program.
      if (make_current) repo.setSetting("current_profile_id", id);
    });
  } catch (...) {
    // A rollback covers the database but not this field in memory, so it is put back by hand
    // before the exception goes on to the caller.
    repo.context().profileId = previous;
    throw;
  }
  // On success the context stays on the new profile only when it was made current.
  if (!make_current) repo.context().profileId = previous;
  // The hook is optional and runs after the commit, once the context holds its final profile, so
  // it sees the finished state.
  if (repo.shared().hooks.activateComponents) repo.shared().hooks.activateComponents(repo);
  return id;
}

}  // namespace velun
