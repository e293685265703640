#pragma once

#include <string>
#include <vector>

#include "core/common/clock.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// The icon a button made from a record gets: "☕" for coffee or tea, else by the type's code, else "•".
[[nodiscard]] std::string defaultQuickIcon(std::string_view type_code, std::string_view item_name);

/// A button that writes this record again: {label, icon, events: [template]}.
[[nodiscard]] Json quickButtonFromRecord(const Json& record);

/// Whether some button has exactly one template equal to the record's.
[[nodiscard]] bool hasQuickButtonFor(const Json& buttons, const Json& record);

struct QuickRecording {
  std::vector<std::string> eventIds;
  std::string messageId;
};

/// Writes a button's records at now under one "quick" chat message, without the assistant. A button
/// naming a type this program lacks writes nothing and says so.
QuickRecording recordQuickButton(Repository& repo, const Json& button);

/// Takes a button press back: its records and its chat message.
void undoQuickButton(Repository& repo, const QuickRecording& recording);

/// Up to 6 buttons for records written by hand at least 3 times in the last 14 days that no button covers yet.
[[nodiscard]] Json suggestQuickButtons(const Repository& repo, const Json& existing, TimePoint now);

}  // namespace velun
