#pragma once

#include <string>

#include "core/common/json.hpp"

namespace velun {

// The definition editor's form: the fields it shows, each row carrying the keys it does not show under
// `extra`, so a definition goes through the form and back without losing what the form cannot edit.
//
// {name, title, description, prompt,
//  params: [{name, kind, label, type, default, extra}],
//  windows: {startBefore, mealGap, peakAfter}, points: [{label, min, tol, extra}],
//  factors: [{code, name, background}],
//  blocks: [{kind, title, sql, chart ("" | line | dot | bar), x, y, md, extra}],
//  windowsExtra, settingsExtra, backgroundExtra, extra}

/// The form of a definition: the analysis windows over their defaults, the given factors or the default
/// ones, background codes ticked.
[[nodiscard]] OrderedJson reportFormOf(const OrderedJson& definition);

/// The definition a form stands for: empty name and description dropped, nameless parameters dropped,
/// an item's type "food" when none is given, a number's default as a number, a block without what its
/// kind does not use, no chart for "без графика".
[[nodiscard]] OrderedJson definitionOfForm(const OrderedJson& form);

}  // namespace velun
