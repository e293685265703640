#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// What the journal's entry form offers: the program's active types, each with the fields a person
/// fills by hand ({code, label, choices, required}; hidden and computed fields left out) and, for types
/// with a dictionary, the names used most.
[[nodiscard]] Json recordEntryTypes(const Repository& repo);

/// A record's values the way the entry form shows them, all as text:
/// {type, at, from, item, amount, amount_unit, note, fields {code: text}}.
[[nodiscard]] Json recordEntryValues(const Json& record, const Json& type);

/// Writes a record the person entered by hand: {type (code), at, from, item, amount, amount_unit,
/// fields {code: text}, note}. Every problem of the input is reported at once, joined by "; ", and
/// nothing is written then. A reading closes the predictions it settles, as any measurement does.
/// Yields the new id.
std::string addRecordByHand(Repository& repo, const Json& input);

/// The question a hand-entered main value asks before it is written, "Точно 62 ммоль/л?", when its type
/// has a normal band and the value is at most zero, below a third of the band's lower end or above three
/// times its upper end; "" when the value is plausible, missing, unreadable or one that cannot be true at
/// all (the entry refuses those).
/// For a correction (`record` given) only a changed value is asked about.
[[nodiscard]] std::string implausibleEntry(const Repository& repo, const Json& input,
                                           const std::optional<Row>& record = std::nullopt);

/// Where a record landed, for the form that wrote it: {text "Записано на вчера, 23:59", day (local
/// date), at}; the page shows it when that is not on the screen.
[[nodiscard]] Json landedNote(const Repository& repo, std::string_view id);

/// Corrects a current record by hand: the form's values that differ from what the record shows replace
/// them in a new version that supersedes it; everything else is kept. Yields the new version's id.
std::string correctRecordByHand(Repository& repo, std::string_view id, const Json& input);

}  // namespace velun
