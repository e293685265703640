#pragma once

#include <optional>
#include <string>

#include "core/common/errors.hpp"
#include "core/common/json.hpp"

namespace velun {

// Reading an operation's arguments: a missing or mistyped one is refused in Russian before anything runs.

[[nodiscard]] inline const Json& requireArg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key)) throw UserError(std::string("нет параметра ") + key);
  return args[key];
}

[[nodiscard]] inline std::string textArg(const Json& args, const char* key) {
  const Json& value = requireArg(args, key);
  if (!value.is_string()) throw UserError(std::string("параметр ") + key + " — не текст");
  return value.get<std::string>();
}

[[nodiscard]] inline bool boolArg(const Json& args, const char* key) {
  const Json& value = requireArg(args, key);
  if (!value.is_boolean()) throw UserError(std::string("параметр ") + key + " — не да/нет");
  return value.get<bool>();
}

[[nodiscard]] inline std::optional<std::string> optionalTextArg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || args[key].is_null()) return std::nullopt;
  return textArg(args, key);
}

}  // namespace velun
