/*
 * Checks an operation's arguments against its declarations and throws a UserError naming the first
 * parameter that fails. Declared arguments are checked for presence, kind and text length, in that
 * order. Undeclared ones are not refused, but their texts still have to fit the general limit.
 */
#include "core/app/rpc_args.hpp"

#include <algorithm>
#include <utility>

#include "core/common/text.hpp"

namespace velun {
namespace {

// Completes the message built in checkArgs, as in "параметр port — не текст". The empty word for
// Any is never shown, because hasKind accepts every value for it.
std::string_view kindWord(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
    case ArgKind::Id: return "не текст";
    case ArgKind::Bool: return "не да/нет";
    case ArgKind::Int: return "не целое число";
    case ArgKind::Number: return "не число";
    case ArgKind::Object: return "не объект";
    case ArgKind::Array: return "не список";
    case ArgKind::Any: return "";
  }
  return "";
}

bool hasKind(const Json& value, ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
    case ArgKind::Id: return value.is_string();
    case ArgKind::Bool: return value.is_boolean();
    // A number written as 5.0 is stored as floating point and fails here, though it passes as
    // Number.
    case ArgKind::Int: return value.is_number_integer();
    case ArgKind::Number: return value.is_number();
    case ArgKind::Object: return value.is_object();
    case ArgKind::Array: return value.is_array();
    case ArgKind::Any: return true;
  }
  return false;
}

// Cheap before exact: bytes bound characters from above, so most texts need no counting.
bool longerThan(const std::string& text, size_t max_chars) {
  // With a limit of 20, fifteen Cyrillic letters take 30 bytes, so they are counted exactly and
  // accepted; 20 bytes or fewer pass without counting.
  return text.size() > max_chars && utf8Length(text) > max_chars;
}

// Every text inside the value, without recursion (the depth is bounded already, but needn't be).
void checkTexts(const Json& value, std::string_view name, size_t max_chars) {
  // Holds pointers into the value instead of copies, which works because nothing changes the value
  // during the walk.
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json* node = pending.back();
    pending.pop_back();
    if (node->is_string()) {
      if (longerThan(node->get_ref<const std::string&>(), max_chars)) {
        throw UserError("параметр " + std::string(name) + " длиннее " + std::to_string(max_chars) + " знаков");
      }
    } else if (node->is_structured()) {
      for (const Json& child : *node) pending.push_back(&child);
    }
  }
}

}  // namespace

void checkArgs(const std::vector<ArgDecl>& decls, const Json& args) {
  if (!args.is_object()) throw UserError("параметры операции — не объект");
  for (const ArgDecl& decl : decls) {
    const std::string name(decl.name);
    const auto found = args.find(name);
    // An explicit null counts as absent: it fails a required parameter and skips the kind check of
    // an optional one, so a handler may still meet a null.
    if (found == args.end() || found->is_null()) {
      if (decl.required) throw UserError("нет параметра " + name);
      continue;
    }
    if (!hasKind(*found, decl.kind)) throw UserError("параметр " + name + " — " + std::string(kindWord(decl.kind)));
    checkTexts(*found, name, decl.maxChars);
  }
  for (const auto& item : args.items()) {
    const std::string& key = item.key();
    const bool declared =
        std::any_of(decls.begin(), decls.end(), [&](const ArgDecl& decl) { return decl.name == key; });
    // Declared arguments are skipped because they were already measured against their own limit.
    if (!declared) checkTexts(item.value(), key, kArgChars);
  }
}

}  // namespace velun
