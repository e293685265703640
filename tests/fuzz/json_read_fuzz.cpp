// Hostile text through the reading path every outside JSON takes, then through the operation
// argument check: nothing may crash, whatever the reader lets through must keep its limits, and it
// must read exactly as the full parser does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app/rpc_args.hpp"
#include "core/common/json_read.hpp"

namespace {

// The deepest nesting of a parsed value, counted without recursion: the oracle for the bracket count.
int depthOf(const velun::Json& value) {
  int deepest = 0;
  std::vector<std::pair<const velun::Json*, int>> pending{{&value, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, depth);
    for (const velun::Json& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

const std::vector<velun::ArgDecl>& decls() {
  using velun::ArgKind;
  static const std::vector<velun::ArgDecl> list = {
      velun::arg("id", ArgKind::Id),        velun::opt("text", ArgKind::Text, 64), velun::opt("on", ArgKind::Bool),
      velun::opt("n", ArgKind::Int),         velun::opt("x", ArgKind::Number),      velun::opt("form", ArgKind::Object),
      velun::opt("list", ArgKind::Array, 8), velun::opt("any", ArgKind::Any, 16)};
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const velun::JsonLimits limits{.depth = 16, .bytes = 1 << 16};
  const velun::Json value = velun::parseJson(text, limits);
  const bool within = !velun::jsonLimitProblem(text, limits);
  if (value.is_discarded()) {
    // Refused for its limits or its syntax; the full parser must agree it is no JSON when the limits hold.
    if (within && velun::Json::accept(text)) std::abort();
    return 0;
  }
  if (!within || depthOf(value) > limits.depth) std::abort();
  // The quick reader must give exactly what the full parser gives: same values, same number kinds.
  const velun::Json reference = velun::Json::parse(text, nullptr, false);
  if (reference.is_discarded() || reference != value || velun::dumpJson(reference) != velun::dumpJson(value)) std::abort();
  (void)velun::dumpJson(value);
  const velun::Json copy = value;  // the recursive copy that deep input used to break
  try {
    velun::checkArgs(decls(), copy);
  } catch (const velun::UserError&) {
  }
  return 0;
}
