#pragma once

#include <string_view>

#include "core/common/json.hpp"

namespace velun {

/// Built-in type definitions by code (in the shape `seedTypes` takes), including the weight-loss variants.
/// Null for an unknown code.
[[nodiscard]] Json builtInType(std::string_view code);

/// The type of the weight-loss program for that code: its own variant when it has one, else the built-in type.
[[nodiscard]] Json weightProgramType(std::string_view code);

}  // namespace velun
