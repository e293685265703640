#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// Stores a prediction made now: {type_id, hypothesis_id, model, target_at, low, high, center,
/// criteria, assumptions, message_id, about_events}. Yields its id.
std::string addPrediction(Repository& repo, const Json& prediction);

struct PredictionFilter {
  std::optional<bool> open;  // true: unresolved only; false: resolved only
  int limit = 100;  // below 0: all of them
  bool withTest = false;
  std::string hypothesisId;  // only the predictions testing this hypothesis, when given
  std::string madeFrom;      // only those made in [madeFrom, madeTo), each bound when given
  std::string madeTo;
};

/// Predictions of the program's types, newest first, with type name and code, hypothesis title,
/// outcome value and time.
[[nodiscard]] Rows listPredictions(const Repository& repo, const PredictionFilter& filter = {});

/// The one live prediction of the program whose id starts with the prefix.
[[nodiscard]] std::optional<Row> findPredictionByPrefix(const Repository& repo, std::string_view prefix);

/// Withdraws an open prediction with a note; a closed one stays as it is. True when withdrawn.
bool voidPrediction(Repository& repo, std::string_view id, const Json& note);

/// Closes the open predictions a new numeric reading settles: hit or miss by the corridor, or expired
/// when the reading came more than 45 minutes after the target. Yields the closed predictions.
Rows resolvePredictions(Repository& repo, const Json& record);

}  // namespace velun
