#pragma once

#include <string>
#include <vector>

#include "core/common/json.hpp"

namespace velun {

/// The tools offered to the model, in the order they are sent: an array of
/// {type: "function", function: {name, description, parameters}}. Built once; safe from any thread.
[[nodiscard]] const OrderedJson& toolCatalogue();

/// The tool names in catalogue order.
[[nodiscard]] std::vector<std::string> toolNames();

/// The catalogue as compact JSON text, made once: every chat round sends it.
[[nodiscard]] const std::string& toolCatalogueJson();

}  // namespace velun
