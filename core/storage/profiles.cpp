/*
 * Lists, selects, edits and soft-deletes programs. The id of the one in use lives both in the
 * repository's context and in the current_profile_id setting, and the two must agree.
 * pickCurrentProfile loads the context from the setting and repairs both if that program is not
 * live; switchProfile sets both. updateProfile writes to whichever program the context names, so
 * one must have been picked before.
 */
#include "core/storage/profiles.hpp"

#include "core/common/errors.hpp"
#include "core/common/text.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {

Rows listProfiles(const Repository& repo) {
  return repo.db().select("SELECT * FROM profiles WHERE deleted = 0 ORDER BY name, id");
}

std::optional<Row> currentProfile(const Repository& repo) {
  if (repo.profileId().empty()) return std::nullopt;
  return repo.db().selectOne("SELECT * FROM profiles WHERE id = ?", {repo.profileId()});
}

bool pickCurrentProfile(Repository& repo) {
  repo.context().profileId = repo.getSetting("current_profile_id");
  Rows profiles = listProfiles(repo);
  if (profiles.empty()) return false;
  bool found = false;
  for (const auto& profile : profiles) found = found || profile["id"] == repo.profileId();
  if (!found) {
    // Falls back to the first live program by name, then id, and stores the choice so that the
    // next pick finds it.
    repo.context().profileId = profiles.front()["id"].get<std::string>();
    repo.setSetting("current_profile_id", repo.profileId());
  }
  return true;
}

void switchProfile(Repository& repo, std::string_view profile_id) {
  auto live = repo.db().scalar("SELECT count(*) FROM profiles WHERE id = ? AND deleted = 0", {profile_id});
  // Thrown before anything is assigned, so a refused switch leaves the previous program in use.
  if (live != 1) throw UserError("профиля нет");
  repo.context().profileId = std::string(profile_id);
  repo.setSetting("current_profile_id", profile_id);
}

void updateProfile(Repository& repo, const Json& changes) {
  checkStoredRow("profiles", changes);
  // The column name is joined into the SQL text, so it comes from this fixed list and not from the
  // keys of `changes`.
  for (const char* column : {"name", "description", "main_chart"}) {
    if (!changes.contains(column)) continue;
    const Json& given = changes[column];
    // Null clears the column, a string is trimmed, and another type is stored as its JSON text, so
    // 5 becomes "5".
    Json value = nullptr;
    if (given.is_string()) value = trim(given.get<std::string>());
    else if (!given.is_null()) value = given.dump();
    Stamp stamp = repo.sync();
    repo.db().execute(std::string("UPDATE profiles SET ") + column + " = ?, updated_at = ?, device_id = ? WHERE id = ?",
                      {value, stamp.updated_at, stamp.device_id, repo.profileId()});
  }
}

std::string uniqueProfileName(const Repository& repo, std::string_view name) {
  auto taken = [&](const std::string& candidate) {
    return repo.db().scalar("SELECT count(*) FROM profiles WHERE deleted = 0 AND name = ?", {candidate}) != 0;
  };
  std::string base(name);
  if (!taken(base)) return base;
  // Counting starts at 2 because the bare name is the first: with "Plan" and "Plan (2)" taken, the
  // result is "Plan (3)". Names of deleted programs count as free.
  for (int n = 2;; ++n) {
    std::string candidate = base + " (" + std::to_string(n) + ")";
    if (!taken(candidate)) return candidate;
  }
}

void deleteProfile(Repository& repo, std::string_view profile_id) {
  // Read before the deletion, so the list still holds the deleted program and the loop below has
  // to skip it.
  Rows profiles = listProfiles(repo);
  if (profiles.size() < 2) throw UserError("последний профиль удалить нельзя");
  repo.softDelete("profiles", profile_id);
  if (repo.profileId() != profile_id) return;
  for (const auto& profile : profiles) {
    if (profile["id"] != profile_id) {
      switchProfile(repo, profile["id"].get<std::string>());
      return;
    }
  }
}

}  // namespace velun
