#pragma once

#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// A hypothesis title that fits the chat's side panel: the lead-in before " — " or ": " when it is
/// 12–70 characters long; else a title over 70 characters cut back to a whole word within 66, with "…".
[[nodiscard]] std::string shortHypothesisTitle(std::string_view title);

/// Everything the chat's side panel of versions shows, ready to render: the pinned and the testing
/// hypotheses, up to five predictions waiting for a measurement, the established and probable ones
/// split into those touched in the last seven days and older ones, the count of rejected ones and the
/// hit figure. Test rows only while the device is in test mode.
[[nodiscard]] Json versionsPanel(const Repository& repo);

}  // namespace velun
