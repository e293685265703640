#pragma once

#include <string>

#include "core/common/clock.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// A prediction read from outside input, ready for addPrediction, or the Russian reason it was refused.
struct PredictionInput {
  Json prediction;
  std::string error;
};

/// Checks {type (code), low, high, center, criteria, target, hypothesis (id prefix), about (record
/// prefixes), assumptions, model, message_id}: the type exists, low ≤ high, the center lies inside,
/// criteria are given, the target reads as a time of day (today) or a date-time, prefixes resolve.
[[nodiscard]] PredictionInput readPredictionInput(const Repository& repo, const Json& input, TimePoint now);

/// Closes an imported historical prediction against the journal and stores it already closed with
/// origin "import". Yields {id} or {error} (errors are values here, not exceptions).
Json importPrediction(Repository& repo, const Json& input);

/// Moves predictions over from history, each read as an outside prediction ({type, low, high, center, criteria,
/// target, hypothesis, made_at, outcome: a record id or its beginning}) and closed against the journal, with
/// `source` as their quote. One refusal does not stop the others: {imported, results: [{id, result, miss_by} or
/// {error}] in the given order}.
Json importPredictions(Repository& repo, const Json& predictions, const std::string& source);

}  // namespace velun
