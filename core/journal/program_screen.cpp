/*
 * Serves the program screen: it reads and writes the current program's settings, prompt and rules,
 * lists and creates programs, and prepares the export for a look before it leaves. Functions that
 * save settings or the prompt read the result back from the repository, so the screen shows what
 * was stored. exportPreview builds the export, looks for personal parts, removes the withheld ones
 * and makes the text and the summary from that reduced object. The withheld keys it returns can be
 * passed in again on the next call.
 */
#include "core/journal/program_screen.hpp"

#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/journal/chart_kind.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/privacy_check.hpp"
#include "core/journal/program_create.hpp"
#include "core/journal/program_templates.hpp"
#include "core/journal/rules.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"
#include "core/storage/profiles.hpp"
#include "core/storage/prompts.hpp"

namespace velun {
namespace {

const char* const CHAT_PROMPT = "chat";

std::string hitText(const OrderedJson& hit) {
  return hit.value("what", std::string()) + " — " + hit.value("why", std::string()) + ": «" +
         hit.value("around", std::string()) + "»";
}

// The separator is added only once something has been written, so there is none at the start. No
// lines give an empty text.
std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : std::string(separator)) + line;
  return out;
}

}  // namespace

// Copies just three known keys, so other keys in changes never reach updateProfile. If changes is
// not an object, nothing is kept and the stored row comes back.
Row saveProgramSettings(Repository& repo, const Json& changes) {
  Json kept = Json::object();
  if (changes.is_object()) {
    for (const char* key : {"name", "description", "main_chart"}) {
      if (changes.contains(key)) kept[key] = changes[key];
    }
  }
  // A program always has a name: a blanked one is put back rather than stored.
  if (kept.contains("name") && trim(valueText(kept["name"])).empty()) kept.erase("name");
  // The automatic choice in mainChartChoices has the code "", and it is stored as null, meaning
  // that no chart was picked.
  if (kept.contains("main_chart") && kept["main_chart"] == "") kept["main_chart"] = nullptr;
  updateProfile(repo, kept);
  auto profile = currentProfile(repo);
  if (!profile) throw UserError("профиля нет");
  return *profile;
}

// The automatic entry is offered even when there are no types. The first type with a band only
// lends it a label, such as "авто (глюкоза)" for a type named "Глюкоза"; the code stays "".
Json mainChartChoices(const Repository& repo) {
  const Rows types = loadTypes(repo);
  std::string automatic = "авто";
  for (const Row& type : types) {
    if (!bandOf(type).any()) continue;
    automatic += " (" + toLowerText(textOf(type, "name")) + ")";
    break;
  }
  Json choices = Json::array({{{"code", ""}, {"label", automatic}}});
  for (const Row& type : types) {
    if (hasNumericMainField(type)) choices.push_back({{"code", type["code"]}, {"label", type["name"]}});
  }
  auto profile = currentProfile(repo);
  return {{"current", profile ? textOf(*profile, "main_chart") : ""}, {"choices", std::move(choices)}};
}

std::string revisionsText(long long count) {
  return std::to_string(count) + " " + std::string(pluralRu(count, "ревизия", "ревизии", "ревизий")) +
         " — старые не стираются";
}

Json programPrompt(const Repository& repo) {
  const long long revisions = static_cast<long long>(promptRevisions(repo, CHAT_PROMPT).size());
  return {{"body", getPrompt(repo, CHAT_PROMPT)}, {"revisions", revisions}, {"revisionsText", revisionsText(revisions)}};
}

Json saveProgramPrompt(Repository& repo, std::string_view body) {
  // The comparison is exact, so one added space makes a new revision. The result is read after the
  // write, so its count includes that revision.
  if (getPrompt(repo, CHAT_PROMPT) != body) setPrompt(repo, CHAT_PROMPT, body, "user", "правка в программе");
  return programPrompt(repo);
}

std::string addProgramRule(Repository& repo, std::string_view text) {
  // Trimming only serves the blank check; addRule receives the text as it was typed.
  if (trim(text).empty()) throw UserError("у правила нет текста");
  return addRule(repo, text, "program");
}

Json programsOverview(const Repository& repo) {
  Json programs = Json::array();
  const Rows rows = listProfiles(repo);
  for (const Row& row : rows) {
    programs.push_back({{"id", row["id"]},
                        {"name", row["name"]},
                        {"description", textOf(row, "description")},
                        {"current", row["id"] == repo.profileId()}});
  }
  Json templates = Json::array();
  for (const ProgramTemplate& each : programTemplates()) templates.push_back({{"code", each.code}, {"name", each.name}});
  auto profile = currentProfile(repo);
  const std::string name = profile ? textOf(*profile, "name") : "";
  // The last program cannot be deleted: one row gives canDelete false, two give true. The question
  // names the program in use.
  return {{"programs", std::move(programs)},
          {"templates", std::move(templates)},
          {"canDelete", rows.size() > 1},
          {"confirmDelete",
           "Удалить программу «" + name + "»? Записи журнала останутся в базе, но видны не будут."}};
}

std::string createProgramFromTemplate(Repository& repo, std::string_view template_code) {
  // Checked before createProfile, so an unknown code is refused while nothing has been written.
  if (!findProgramTemplate(template_code)) throw UserError("шаблона " + std::string(template_code) + " нет");
  return createProfile(repo, ProfileSource::fromTemplate(std::string(template_code)));
}

// An absent withhold and an empty one differ: absent means no choice was made yet and medicines
// stay out, while an empty set means the person lets every part go. Otherwise exactly the offered
// parts named in the set are held back.
Json exportPreview(const Repository& repo, const ExportOptions& options,
                   const std::optional<std::set<std::string>>& withhold) {
  const OrderedJson exported = exportProfile(repo, options);
  const OrderedJson parts = exportParts(exported, privacyTerms(repo));
  std::set<std::string> withheld;
  Json shown = Json::array();
  for (const auto& part : parts) {
    const std::string key = part["key"];
    const bool medicines = key == MEDICINES_PART;
    // Only parts with something to look at are offered; the others always go.
    if (!medicines && part["hits"].empty()) continue;
    const bool out = withhold ? withhold->count(key) > 0 : medicines;
    if (out) withheld.insert(key);
    Json hits = Json::array();
    if (medicines) hits.push_back("названия твоих лекарств — у получателя свои");
    for (const auto& hit : part["hits"]) hits.push_back(hitText(hit));
    shown.push_back({{"key", key},
                     {"label", part["label"]},
                     {"personal", part["personal"].get<bool>()},
                     {"goes", !out},
                     {"hits", std::move(hits)}});
  }
  // Text and summary both come from this reduced object, so the summary cannot mention something
  // the text no longer holds.
  const OrderedJson file = withholdParts(exported, withheld);
  auto profile = currentProfile(repo);
  return {{"text", file.dump(2)},
          {"fileName", exportFileName(profile ? textOf(*profile, "name") : "")},
          {"summary", "Уйдёт: " + joined(exportSummary(file), " · ")},
          {"parts", std::move(shown)},
          {"withheld", withheld}};
}

// The text is only checked; the name comes from the program in use, not from the text. Unparsable
// text is not an object either, so it gets the same error.
std::string exportFileNameFor(const Repository& repo, std::string_view text) {
  const Json data = parseJson(text);
  if (!data.is_object() || data.value("format", Json()) != "velunor-profile") {
    throw UserError("это не файл профиля ИИ-велунора");
  }
  auto profile = currentProfile(repo);
  return exportFileName(profile ? textOf(*profile, "name") : "");
}

}  // namespace velun
