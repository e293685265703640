#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/storage/repository.hpp"

namespace velun {

/// The built-in chat presets by code (`diabetes`, `weight`, `empty`), keys in their written order:
/// {placeholder, hint, commands: [{name, desc, kind, text}]}. Unknown codes give `empty`.
[[nodiscard]] const OrderedJson& builtinChatPreset(std::string_view code);

/// Which built-in preset suits the program in use: its template, else by its types.
[[nodiscard]] std::string chatPresetCode(const Repository& repo);

/// The chat input's presets of the program in use. Stores the built-in preset when there is none yet,
/// and again when it was stored by the assistant and the built-in one has changed since; a stored
/// object that fails the check gives the built-in preset and stays in the store as it is.
[[nodiscard]] Json chatPresets(Repository& repo);

/// The person's edit of the presets; refused with all problems joined by "; ".
void saveChatPresets(Repository& repo, const Json& presets);

/// Problems of a presets object, empty when it can be used.
[[nodiscard]] std::vector<std::string> validateChatPresets(const Json& presets);

/// The presets as the program screen's editor shows them, every value a text:
/// {placeholder, hint, commands: [{name, kind, desc, text}]}.
[[nodiscard]] Json chatPresetsForm(Repository& repo);

/// Saves the editor's form {placeholder, hint, commands}: rows with neither name nor text are dropped, names
/// lose a leading "/" and surrounding spaces. Refused with every problem, each naming the row by its place
/// in the editor and the field, joined by "; "; then nothing is stored. Yields the stored form.
Json saveChatPresetsForm(Repository& repo, const Json& form);

}  // namespace velun
