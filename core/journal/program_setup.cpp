/*
 * Brings a diary to a usable state at opening: it opens the repository, settles which program is
 * current, fills in what that program lacks from its template, then activates components. A diary
 * without a program takes a shorter path and gets a new one from createProfile. Each filling step
 * first checks that its part is absent, so running it at every opening repeats nothing.
 */
#include "core/journal/program_setup.hpp"

#include "core/journal/documents.hpp"
#include "core/journal/program_create.hpp"
#include "core/journal/program_templates.hpp"
#include "core/journal/types.hpp"
#include "core/storage/profiles.hpp"
#include "core/storage/prompts.hpp"

namespace velun {

void openDiary(Repository& repo) {
  repo.open();
  // False means there was no program before this call, so there is nothing older to complete.
  if (!refreshProfile(repo)) return;
  completeProgramFromTemplate(repo);
  if (repo.shared().hooks.activateComponents) repo.shared().hooks.activateComponents(repo);
}

bool refreshProfile(Repository& repo) {
  if (pickCurrentProfile(repo)) return true;
  if (!repo.syncJoining()) createProfile(repo, ProfileSource::fromTemplate("diabetes"));
  return false;
}

void completeProgramFromTemplate(Repository& repo) {
  auto profile = currentProfile(repo);
  if (!profile) return;
  std::string code = (*profile)["template"].is_string() ? (*profile)["template"].get<std::string>() : "";
  if (code.empty()) code = "diabetes";
  const ProgramTemplate* tpl = findProgramTemplate(code);
  if (!tpl) return;

  // Deleted and inactive types count too, so someone who removed every type does not get them
  // back.
  if (repo.db().scalar("SELECT count(*) FROM types WHERE profile_id = ?", {repo.profileId()}) == 0) {
    seedTypes(repo, repo.profileId(), tpl->types);
    // The first program is made before any template is read; it gets the description a program made
    // from the template later would have.
    if (!tpl->description.empty()) {
      const Stamp stamp = repo.sync();
      // The IS NULL condition protects a description that was already set, even an empty one.
      repo.db().execute(
          "UPDATE profiles SET description = ?, updated_at = ?, device_id = ? WHERE id = ? AND description IS NULL",
          {tpl->description, stamp.updated_at, stamp.device_id, repo.profileId()});
    }
  }
  if (getPrompt(repo, "chat").empty() && !tpl->chatPrompt.empty()) {
    setPrompt(repo, "chat", tpl->chatPrompt, "user", std::string_view("из шаблона"));
  }
  if (tpl->mainDocument && !getDocument(repo, "main")) {
    createDocument(repo, "main", tpl->mainDocument->title, tpl->mainDocument->body);
  }
}

}  // namespace velun
