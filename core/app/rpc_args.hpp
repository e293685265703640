#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/errors.hpp"
#include "core/common/json.hpp"

namespace velun {

// Arguments of an operation are declared with it and checked before it runs: a missing, mistyped or
// oversized one is refused in Russian with its name, so handlers may read declared arguments as typed.

enum class ArgKind { Text, Id, Bool, Int, Number, Object, Array, Any };

/// Longest text an argument may carry unless its declaration allows more (files, report pages). A text the
/// diary stores is left to the table of stored limits, whose refusal names it as the person knows it.
inline constexpr size_t kArgChars = 100'000;
/// Longest id or id prefix: composed ids ("cmp:…") are longer than a UUID, but never this long.
inline constexpr size_t kIdChars = 200;

struct ArgDecl {
  std::string_view name;
  ArgKind kind = ArgKind::Any;
  bool required = false;
  /// Characters of the text itself, or of each text inside an object, a list or an `Any` value.
  size_t maxChars = kArgChars;
  /// The page's type of the value when the kind says too little (`EntryValues`, `1 | -1`); see rpc_shape.hpp.
  std::string_view type = "";

  /// The same argument with the page's type named.
  [[nodiscard]] constexpr ArgDecl as(std::string_view page_type) const {
    ArgDecl typed = *this;
    typed.type = page_type;
    return typed;
  }
};

/// A required argument.
[[nodiscard]] constexpr ArgDecl arg(std::string_view name, ArgKind kind, size_t max_chars = kArgChars) {
  return {name, kind, true, kind == ArgKind::Id ? kIdChars : max_chars, ""};
}
/// An argument that may be missing or null.
[[nodiscard]] constexpr ArgDecl opt(std::string_view name, ArgKind kind, size_t max_chars = kArgChars) {
  return {name, kind, false, kind == ArgKind::Id ? kIdChars : max_chars, ""};
}

/// Checks `args` against the declarations; throws UserError naming the first argument that fails.
/// Texts under undeclared keys are held to `kArgChars` as well.
void checkArgs(const std::vector<ArgDecl>& decls, const Json& args);

// Readers for handlers and domain functions. They refuse in Russian, naming the key.

[[nodiscard]] inline const Json& requireArg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || args[key].is_null()) throw UserError(std::string("нет параметра ") + key);
  return args[key];
}

[[nodiscard]] inline bool hasArg(const Json& args, const char* key) {
  return args.is_object() && args.contains(key) && !args[key].is_null();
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

[[nodiscard]] inline long long intArg(const Json& args, const char* key) {
  const Json& value = requireArg(args, key);
  if (!value.is_number_integer()) throw UserError(std::string("параметр ") + key + " — не целое число");
  return value.get<long long>();
}

[[nodiscard]] inline double numberArg(const Json& args, const char* key) {
  const Json& value = requireArg(args, key);
  if (!value.is_number()) throw UserError(std::string("параметр ") + key + " — не число");
  return value.get<double>();
}

[[nodiscard]] inline const Json& objectArg(const Json& args, const char* key) {
  const Json& value = requireArg(args, key);
  if (!value.is_object()) throw UserError(std::string("параметр ") + key + " — не объект");
  return value;
}

[[nodiscard]] inline const Json& arrayArg(const Json& args, const char* key) {
  const Json& value = requireArg(args, key);
  if (!value.is_array()) throw UserError(std::string("параметр ") + key + " — не список");
  return value;
}

[[nodiscard]] inline std::optional<std::string> optionalTextArg(const Json& args, const char* key) {
  if (!hasArg(args, key)) return std::nullopt;
  return textArg(args, key);
}

[[nodiscard]] inline bool flagArg(const Json& args, const char* key, bool fallback) {
  return hasArg(args, key) ? boolArg(args, key) : fallback;
}

[[nodiscard]] inline long long intArgOr(const Json& args, const char* key, long long fallback) {
  return hasArg(args, key) ? intArg(args, key) : fallback;
}

}  // namespace velun
