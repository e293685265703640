#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/common/clock.hpp"
#include "core/storage/database.hpp"

namespace velun {

/// A part of a migration step: an SQL text (one or more statements, no parameters) or a procedure.
using MigrationElement = std::variant<std::string, std::function<void(Database&, const Clock&)>>;

/// One schema version: its elements run in order, all or nothing.
struct MigrationStep {
  std::vector<MigrationElement> elements;
};

/// The ordered migration steps; the schema version is the number of steps applied.
[[nodiscard]] const std::vector<MigrationStep>& migrations();

/// Applies the pending steps, each in its own transaction together with its version bump, up to the last
/// step or `stopAfter`; yields the version the database is at. A failed step leaves the database as it
/// was before that step and its error propagates.
int runMigrations(Database& db, const Clock& clock = systemClock(), std::optional<int> stopAfter = std::nullopt);

}  // namespace velun
