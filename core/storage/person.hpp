#pragma once

#include "core/storage/repository.hpp"

namespace velun {

/// The canonical person object: known keys only, defaults for anything missing or malformed.
[[nodiscard]] Json normalizePerson(const Json& input);

/// The person record shared by all programs, normalised.
[[nodiscard]] Json getPerson(const Repository& repo);

/// Normalises and stores the person record; yields what was stored.
Json savePerson(Repository& repo, const Json& person);

/// Stores the "Обо мне" form: only its own fields (city … instruments) go into the record read afresh,
/// in one transaction, so quick buttons changed meanwhile (the assistant, sync) stay. Yields the record.
Json saveAboutMe(Repository& repo, const Json& form);

}  // namespace velun
