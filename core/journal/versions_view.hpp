#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// The statuses a hypothesis moves through, in the screen's order, with their labels.
[[nodiscard]] const Json& hypothesisStatuses();

/// The word of a hypothesis status ("Проверяется" for "testing"); "" for a status that has none.
[[nodiscard]] std::string hypothesisStatusLabel(std::string_view code);

/// The predictions both versions screens count: up to 300, newest first, test rows only while the
/// device is in test mode.
[[nodiscard]] Rows versionsPredictions(const Repository& repo);

/// The figure "Прогнозы попали": hits over hits and misses of the given predictions.
[[nodiscard]] Json hitsFigure(const Rows& predictions);

/// A prediction waiting for its measurement as the versions screens show it: type, corridor,
/// " · центр {center}", "к {HH:MM}" or "на следующий замер", criteria and "версия: {title}".
[[nodiscard]] Json pendingPrediction(const Json& prediction);

/// Everything the versions screen shows, ready to render: the two figures, the predictions waiting for
/// a measurement, one section per status with its cards, and the newest closed predictions. Reads the
/// hypotheses and up to 300 predictions, test rows only while the device is in test mode.
[[nodiscard]] Json versionsView(const Repository& repo);

/// An expanded hypothesis card: its evidence links with the record lines and its predictions.
[[nodiscard]] Json hypothesisDetail(const Repository& repo, std::string_view hypothesis_id);

/// Saves the card's form {id, status, basis, details, closed_reason}: details trimmed, the reason kept
/// only for a rejected hypothesis and required there.
void saveHypothesisForm(Repository& repo, const Json& form);

/// A hypothesis the person starts from the add form: status testing, author "user". Yields its id.
std::string addHypothesisByHand(Repository& repo, std::string_view title);

}  // namespace velun
