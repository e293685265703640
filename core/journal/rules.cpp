/*
 * Keeps standing rules in the `rules` table and merges the application-wide ones with those built
 * into the code. storedScope turns a caller's scope into the stored one when a rule is added or
 * moved, and listRules and deleteRule rely on that same encoding: "personal" and "app" rules are
 * found from any program, the rest only from the program whose profile_id they carry.
 * effectiveAppRules builds on listRules, so a stored "app" rule can stand in for a built-in one.
 */
#include "core/journal/rules.hpp"

#include <algorithm>

#include "core/common/errors.hpp"
#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

// A program rule is stored with an empty scope, and a word not known here falls to "personal".
std::string storedScope(std::string_view scope) {
  if (scope == "program") return "";
  if (scope == "app") return "app";
  return "personal";
}

}  // namespace

std::string addRule(Repository& repo, std::string_view text, std::string_view scope) {
  checkStoredText("rules", "text", trim(text));
  const std::string id = newId();
  Stamp stamp = repo.sync();
  // `since` and updated_at start out equal; moving the rule later renews updated_at alone, so the
  // rule keeps its place in the list.
  repo.db().execute(
      "INSERT INTO rules (id, text, since, scope, updated_at, device_id, profile_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {id, trim(text), stamp.updated_at, storedScope(scope), stamp.updated_at, stamp.device_id, repo.profileId()});
  return id;
}

Rows listRules(const Repository& repo, std::string_view scope) {
  // NULL is tested on its own because NULL NOT IN (...) is not true in SQL, and such rows would
  // drop out of the program's list.
  const std::string program =
      "(profile_id = ? AND (scope IS NULL OR scope NOT IN ('personal', 'app')))";
  std::string where;
  Json params = Json::array();
  if (scope == "program") {
    where = program;
    params.push_back(repo.profileId());
  } else if (scope == "personal") {
    where = "scope = 'personal'";
  } else if (scope == "app") {
    where = "scope = 'app'";
  } else {
    where = program + " OR scope IN ('personal', 'app')";
    params.push_back(repo.profileId());
  }
  // The parentheses around the filter keep its OR from letting deleted rows through.
  return repo.db().select("SELECT * FROM rules WHERE deleted = 0 AND (" + where + ") ORDER BY julianday(since), rowid",
                          params);
}

void deleteRule(Repository& repo, std::string_view rule_id) {
  // Another program's rules are not this screen's to remove, even by a known id.
  const Json allowed = repo.db().scalar(
      "SELECT count(*) FROM rules WHERE id = ? AND deleted = 0 AND (scope IN ('personal', 'app') OR profile_id = ?)",
      {rule_id, repo.profileId()});
  if (allowed != 1) throw UserError("правила нет");
  repo.softDelete("rules", rule_id);
}

void setRuleScope(Repository& repo, std::string_view rule_id, std::string_view scope) {
  const Stamp stamp = repo.sync();
  repo.db().execute("UPDATE rules SET scope = ?, updated_at = ?, device_id = ? WHERE id = ?",
                    {storedScope(scope), stamp.updated_at, stamp.device_id, rule_id});
}

const Json& builtinAppRules() {
  static const Json rules = Json::array({Json{
      {"id", "7cd97c11-5530-4b37-811a-89584d2655a8"},
      {"since", "2026-10-04T13:42:44.830+07:00"},
      {"text",
       "Перед прогнозом, записью и любым выводом — перечитать журнал заново, а не опираться на прочитанное раньше в "
       "этой же сессии. Разговор идёт часами, за это время появляются записи из приложения. Отсутствие записи не "
       "значит, что события не было."}}});
  return rules;
}

Rows effectiveAppRules(const Repository& repo) {
  const Rows stored = listRules(repo, "app");
  Rows result;
  for (const Json& rule : builtinAppRules()) {
    // A stored rule with the same id replaces the built-in text and is listed once, among the
    // stored ones; a deleted one is not in `stored` and overrides nothing.
    const bool overridden =
        std::any_of(stored.begin(), stored.end(), [&](const Row& row) { return row["id"] == rule["id"]; });
    if (overridden) continue;
    Row entry = rule;
    entry["scope"] = "app";
    entry["builtin"] = true;
    result.push_back(entry);
  }
  for (Row row : stored) {
    row["builtin"] = false;
    result.push_back(std::move(row));
  }
  return result;
}

}  // namespace velun
