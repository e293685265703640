#include "core/common/json_read.hpp"

#include <simdjson.h>

#include "core/common/errors.hpp"

namespace velun {
namespace {

// Counts brackets outside strings. In well-formed JSON these are exactly the nesting, so the parser
// (which itself keeps no recursion) only sees text whose tree is safe to copy and write.
bool depthWithin(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (in_string) {
      if (c == '\\') ++pos;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

std::string tooDeep(int limit) { return "вложенность глубже " + std::to_string(limit) + " уровней"; }

std::string tooLarge(size_t bytes) {
  if (bytes >= 1024 * 1024) return "больше " + std::to_string(bytes / (1024 * 1024)) + " МБ";
  if (bytes >= 1024) return "больше " + std::to_string(bytes / 1024) + " КБ";
  return "больше " + std::to_string(bytes) + " байт";
}

// Texts up to this size take the quick reader; its buffers stay with the thread at the largest size read.
constexpr size_t kQuickBytes = 256 * 1024;

// The quick reader's value as our JSON. The depth was checked before, so the recursion is bounded.
Json valueOf(simdjson::dom::element value) {
  using simdjson::dom::element_type;
  switch (value.type()) {
    case element_type::OBJECT: {
      Json out = Json::object();
      auto& fields = out.get_ref<Json::object_t&>();
      // A repeated key keeps its last value, as the full parser does.
      for (auto field : simdjson::dom::object(value)) fields.insert_or_assign(std::string(field.key), valueOf(field.value));
      return out;
    }
    case element_type::ARRAY: {
      Json out = Json::array();
      for (auto element : simdjson::dom::array(value)) out.push_back(valueOf(element));
      return out;
    }
    case element_type::STRING:
      return std::string(std::string_view(value));
    case element_type::INT64:
      return static_cast<int64_t>(value);
    case element_type::UINT64:
      return static_cast<uint64_t>(value);
    case element_type::DOUBLE:
      return static_cast<double>(value);
    case element_type::BOOL:
      return static_cast<bool>(value);
    case element_type::NULL_VALUE:
      return nullptr;
  }
  return nullptr;
}

// Stored records are read by the thousand: the quick reader takes the common case, and anything it
// refuses (bad JSON, numbers past 64 bits, a byte-order mark) goes to the full parser, which decides.
simdjson::dom::parser& quickParser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

Json parsed(std::string_view text) {
  if (text.size() <= kQuickBytes) {
    simdjson::dom::element root;
    if (!quickParser().parse(text.data(), text.size()).get(root)) return valueOf(root);
  }
  return Json::parse(text, nullptr, false);
}

}  // namespace

// Limits first, then the parse: the text is only parsed once it is known to be safe to hold.
std::optional<std::string> jsonLimitProblem(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.bytes) return tooLarge(limits.bytes);
  if (!depthWithin(text, limits.depth)) return tooDeep(limits.depth);
  return std::nullopt;
}

Json readJson(std::string_view text, std::string_view what, const JsonLimits& limits) {
  if (auto problem = jsonLimitProblem(text, limits)) throw UserError(std::string(what) + ": " + *problem);
  Json value = parsed(text);
  if (value.is_discarded()) throw UserError(std::string(what) + ": не JSON");
  return value;
}

bool isJsonText(std::string_view text, const JsonLimits& limits) {
  if (jsonLimitProblem(text, limits)) return false;
  if (text.size() <= kQuickBytes) {
    simdjson::dom::element root;
    if (!quickParser().parse(text.data(), text.size()).get(root)) return true;
  }
  return Json::accept(text);
}

Json parseJson(std::string_view text, const JsonLimits& limits) {
  if (jsonLimitProblem(text, limits)) return Json(Json::value_t::discarded);
  return parsed(text);
}

Json parseJsonOr(std::string_view text, Json fallback, const JsonLimits& limits) {
  Json value = parseJson(text, limits);
  return value.is_discarded() ? std::move(fallback) : value;
}

OrderedJson parseOrderedJson(std::string_view text, const JsonLimits& limits) {
  if (jsonLimitProblem(text, limits)) return OrderedJson(OrderedJson::value_t::discarded);
  return OrderedJson::parse(text, nullptr, false);
}

std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace velun
