/*
 * Stores prompts as a row per code and program, with the text itself kept in separate revision
 * rows. Writing a prompt adds a revision and moves the row's current_rev to it, so earlier texts
 * stay readable as history. Reads of the current text follow that pointer, and deletion marks the
 * row and renames its code while the revisions remain.
 */
#include "core/storage/prompts.hpp"

#include "core/common/errors.hpp"
#include "core/common/ids.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {

// The inner join drops a prompt whose current_rev is still NULL, so that case reads as an empty
// string just like a missing prompt.
std::string getPrompt(const Repository& repo, std::string_view code) {
  Json body = repo.db().scalar(
      "SELECT r.body FROM prompts p JOIN prompt_revisions r ON r.id = p.current_rev "
      "WHERE p.profile_id = ? AND p.code = ? AND p.deleted = 0",
      {repo.profileId(), code});
  return body.is_string() ? body.get<std::string>() : std::string();
}

void setPrompt(Repository& repo, std::string_view code, std::string_view body, std::string_view author,
               std::optional<std::string_view> reason) {
  checkStoredText("prompts", "code", code);
  checkStoredText("prompt_revisions", "body", body);
  if (reason) checkStoredText("prompt_revisions", "reason", *reason);
  Stamp stamp = repo.sync();
  Json reason_value = reason ? Json(*reason) : Json(nullptr);
  // One transaction covers all the writes, so a failure midway leaves neither a prompt without a
  // current revision nor a revision that nothing points at.
  repo.db().transaction([&] {
    // Deleted rows are not filtered out here. A prompt removed by deletePrompt is still not found,
    // because its code was changed, and a new row is made instead.
    Json prompt_id = repo.db().scalar("SELECT id FROM prompts WHERE profile_id = ? AND code = ?", {repo.profileId(), code});
    if (!prompt_id.is_string()) {
      prompt_id = newId();
      // The row goes in with current_rev NULL because the revision needs the prompt's id first;
      // the last update fills the pointer.
      repo.db().execute(
          "INSERT INTO prompts (id, profile_id, code, name, current_rev, updated_at, device_id) "
          "VALUES (?, ?, ?, ?, NULL, ?, ?)",
          {prompt_id, repo.profileId(), code, code, stamp.updated_at, stamp.device_id});
    }
    const std::string rev_id = newId();
    repo.db().execute(
        "INSERT INTO prompt_revisions (id, prompt_id, body, author, reason, created_at, device_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {rev_id, prompt_id, body, author, reason_value, stamp.updated_at, stamp.device_id});
    repo.db().execute("UPDATE prompts SET current_rev = ?, updated_at = ?, device_id = ? WHERE id = ?",
                      {rev_id, stamp.updated_at, stamp.device_id, prompt_id});
  });
}

Rows listPrompts(const Repository& repo) {
  // The left join keeps a prompt that has no current revision, with null time, author and reason.
  // The time shown is when the current revision was made, not the prompt row's own stamp.
  return repo.db().select(
      "SELECT p.code, r.created_at AS updated_at, r.author, r.reason, "
      "(SELECT count(*) FROM prompt_revisions x WHERE x.prompt_id = p.id) AS revisions "
      "FROM prompts p LEFT JOIN prompt_revisions r ON r.id = p.current_rev "
      "WHERE p.profile_id = ? AND p.deleted = 0 ORDER BY p.code",
      {repo.profileId()});
}

bool deletePrompt(Repository& repo, std::string_view code) {
  if (code == "chat") throw UserError("основной промпт чата не удаляется — его можно только поправить");
  auto prompt = repo.db().selectOne("SELECT id FROM prompts WHERE profile_id = ? AND code = ? AND deleted = 0",
                                    {repo.profileId(), code});
  if (!prompt) return false;
  const std::string id = (*prompt)["id"];
  Stamp stamp = repo.sync();
  // The suffix built from the row's id moves the old code out of the way, so setPrompt can use the
  // plain code again. History asked for by the plain code no longer includes this row.
  repo.db().execute("UPDATE prompts SET deleted = 1, code = ?, updated_at = ?, device_id = ? WHERE id = ?",
                    {std::string(code) + "#del-" + shortId(id), stamp.updated_at, stamp.device_id, id});
  return true;
}

Rows promptRevisions(const Repository& repo, std::string_view code) {
  // julianday compares moments rather than texts: 10:00+03:00 is 07:00 UTC and so sorts as older
  // than 08:00+00:00. Equal times fall back to insertion order.
  return repo.db().select(
      "SELECT r.* FROM prompt_revisions r JOIN prompts p ON p.id = r.prompt_id "
      "WHERE p.profile_id = ? AND p.code = ? ORDER BY julianday(r.created_at) DESC, r.rowid DESC",
      {repo.profileId(), code});
}

}  // namespace velun
