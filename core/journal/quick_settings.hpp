#pragma once

#include <string>
#include <string_view>

#include "core/common/clock.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// The icons the button editor offers, in order.
[[nodiscard]] const Json& quickIconPalette();

/// What a button writes, as record lines joined by " + ".
[[nodiscard]] std::string quickButtonLine(const Json& button, const Rows& types);

/// The button editor: the person's buttons with their lines, the icon-only flag, the palette, the
/// buttons the program offers (types all present, label not yet used) and the suggestions.
[[nodiscard]] Json quickSettings(const Repository& repo, TimePoint now);

/// Stores the editor's list {id, label, icon} in its order; `removed` ids go, a blank label keeps the
/// stored one, and buttons added elsewhere meanwhile stay at the end. Yields the stored buttons.
Json saveQuickButtonEdits(Repository& repo, const Json& buttons, const Json& removed);

/// Shows only the icons in the chat's quick bar.
void setQuickIconsOnly(Repository& repo, bool on);

/// Appends an offered or suggested button; it gets a new id when it has none or its id is taken.
Json addQuickButton(Repository& repo, const Json& button);

/// What the journal says before making a button from a record: {exists, text}.
[[nodiscard]] Json quickButtonOffer(const Repository& repo, std::string_view record_id);

/// Appends a button made from the record; yields the text that tells where it is.
std::string makeQuickButtonFromRecord(Repository& repo, std::string_view record_id);

/// Presses the person's button once per press id: {eventIds, messageId, text}; a repeat answers the same.
Json pressQuickButton(Repository& repo, std::string_view button_id, std::string_view press_id);

/// Takes back a press: the records written under that quick message, and the message.
void undoQuickPress(Repository& repo, std::string_view message_id);

}  // namespace velun
