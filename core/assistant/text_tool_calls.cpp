/*
 * Finds tool calls that a model wrote as tags inside its answer, turns them into ToolCall values
 * and cleans the answer for display. The matchers take a text and a position and yield the
 * position after the match or nothing; they build up to findElement, which pairs an opening tag
 * with its closing tag. Both public functions first take out complete invoke elements. After that
 * parseTextToolCalls reads the parameters inside each one, while stripToolMarkup looks for a call
 * that has begun but not yet ended.
 */
#include "core/assistant/text_tool_calls.hpp"

#include <optional>

#include "core/common/text.hpp"

namespace velun {
namespace {

// The tags are matched by hand: a backtracking regex over a long answer can exhaust the stack.

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Folds ASCII letters only, so the bytes of Cyrillic and other UTF-8 text pass through unchanged
// whatever the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isTagPrefixChar(char c) { return (lower(c) >= 'a' && lower(c) <= 'z') || c == '_'; }

size_t skipSpaces(std::string_view text, size_t pos) {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  return pos;
}

// Case-insensitive `word` at `pos`; yields the position after it.
std::optional<size_t> word(std::string_view text, size_t pos, std::string_view expected) {
  // The clamp keeps the unsigned subtraction from wrapping for a position past the end, and the
  // length test keeps the loop inside the text.
  if (text.size() - std::min(pos, text.size()) < expected.size()) return std::nullopt;
  for (size_t i = 0; i < expected.size(); ++i) {
    // Only the text is folded, so callers must pass the expected word in lower case.
    if (lower(text[pos + i]) != expected[i]) return std::nullopt;
  }
  return pos + expected.size();
}

// `name` or `ns:name` at `pos`.
std::optional<size_t> tagName(std::string_view text, size_t pos, std::string_view name) {
  if (auto plain = word(text, pos, name)) return plain;
  // The prefix may hold letters and underscores only. In "abc:invoke" the scan stops at the colon
  // after three characters and the name is matched from there; "a1:invoke" stops at the digit and
  // is rejected.
  size_t end = pos;
  while (end < text.size() && isTagPrefixChar(text[end])) ++end;
  if (end == pos || end >= text.size() || text[end] != ':') return std::nullopt;
  return word(text, end + 1, name);
}

struct OpenTag {
  size_t end = 0;  // after '>'
  std::string name;
};

// <invoke name="x"> or <ns:parameter name='x'> at `pos`.
std::optional<OpenTag> openTag(std::string_view text, size_t pos, std::string_view tag) {
  if (pos >= text.size() || text[pos] != '<') return std::nullopt;
  auto at = tagName(text, pos + 1, tag);
  // A space must follow the tag name, which rules out longer words such as "invoked" and a bare
  // tag without attributes.
  if (!at || *at >= text.size() || !isSpace(text[*at])) return std::nullopt;
  at = word(text, skipSpaces(text, *at), "name");
  if (!at) return std::nullopt;
  size_t p = skipSpaces(text, *at);
  if (p >= text.size() || text[p] != '=') return std::nullopt;
  p = skipSpaces(text, p + 1);
  if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) return std::nullopt;
  const size_t name_start = ++p;
  while (p < text.size() && text[p] != '"' && text[p] != '\'') ++p;
  // An empty name is refused, and so is one whose closing quote has not arrived.
  if (p == name_start || p >= text.size()) return std::nullopt;
  OpenTag open{0, std::string(text.substr(name_start, p - name_start))};
  p = skipSpaces(text, p + 1);
  // The name must be the only attribute; anything else before '>' makes this no call tag.
  if (p >= text.size() || text[p] != '>') return std::nullopt;
  open.end = p + 1;
  return open;
}

// </invoke> or </ns:invoke> at `pos`; yields the position after it.
std::optional<size_t> closeTag(std::string_view text, size_t pos, std::string_view tag) {
  if (!text.substr(pos).starts_with("</")) return std::nullopt;
  auto at = tagName(text, pos + 2, tag);
  if (!at || *at >= text.size() || text[*at] != '>') return std::nullopt;
  return *at + 1;
}

// The body is a view into the searched text, so that text must outlive the element; the name is a
// copy.
struct Element {
  size_t start = 0;
  size_t end = 0;  // after the closing tag
  std::string name;
  std::string_view body;
};

// The first complete element <tag name="…">…</tag> at or after `from`.
std::optional<Element> findElement(std::string_view text, size_t from, std::string_view tag) {
  // An opening tag that is never closed does not end the search: the scan goes on from the next
  // '<', and a later complete element is still found.
  for (size_t lt = text.find('<', from); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
    auto open = openTag(text, lt, tag);
    if (!open) continue;
    // The first matching closing tag ends the element, so elements of the same tag do not nest.
    // Other closing tags on the way stay in the body.
    for (size_t close = text.find("</", open->end); close != std::string_view::npos;
         close = text.find("</", close + 1)) {
      if (auto end = closeTag(text, close, tag)) {
        return Element{lt, *end, open->name, text.substr(open->end, close - open->end)};
      }
    }
  }
  return std::nullopt;
}

// Copies the text between the elements and, when blocks is not null, hands over the elements in
// text order. Their bodies still point into the text passed in, not into the returned string.
std::string withoutCallBlocks(std::string_view text, std::vector<Element>* blocks) {
  std::string kept;
  size_t pos = 0;
  while (auto block = findElement(text, pos, "invoke")) {
    kept.append(text.substr(pos, block->start - pos));
    pos = block->end;
    if (blocks) blocks->push_back(*block);
  }
  kept.append(text.substr(pos));
  return kept;
}

// Position of an opening or closing <function_calls> tag at `pos`, and its end.
std::optional<size_t> functionCallsTag(std::string_view text, size_t pos) {
  // Reads the character without a bounds check; the caller must pass a position inside the text.
  if (text[pos] != '<') return std::nullopt;
  size_t at = pos + 1;
  if (at < text.size() && text[at] == '/') ++at;
  auto end = tagName(text, at, "function_calls");
  if (!end || *end >= text.size() || text[*end] != '>') return std::nullopt;
  return *end + 1;
}

// Drops only the wrapper tags and keeps whatever stands between them, such as a sentence written
// before the first call.
std::string withoutFunctionCallsTags(std::string_view text) {
  std::string kept;
  size_t pos = 0;
  while (pos < text.size()) {
    if (auto end = functionCallsTag(text, pos)) {
      pos = *end;
      continue;
    }
    kept += text[pos++];
  }
  return kept;
}

// Lets at most two line feeds in a row through, so five become two. Removed call blocks leave such
// gaps behind.
std::string collapseBlankLines(std::string_view text) {
  std::string out;
  size_t feeds = 0;
  for (char c : text) {
    feeds = c == '\n' ? feeds + 1 : 0;
    if (feeds <= 2) out += c;
  }
  return out;
}

// A body that parses keeps its JSON type, and one that does not becomes a string, so plain words
// need no quotes.
OrderedJson parameterValue(std::string_view body) {
  const std::string trimmed = trim(body);
  OrderedJson parsed = readModelOrderedJson(trimmed);
  return parsed.is_discarded() ? OrderedJson(trimmed) : parsed;
}

std::string trimEnd(std::string text) {
  while (!text.empty() && isSpace(text.back())) text.pop_back();
  return text;
}

}  // namespace

TextToolCalls parseTextToolCalls(std::string_view text, std::string_view prefix) {
  TextToolCalls found;
  std::vector<Element> blocks;
  std::string rest = withoutCallBlocks(text, &blocks);
  for (const auto& block : blocks) {
    OrderedJson args = OrderedJson::object();
    size_t pos = 0;
    while (auto parameter = findElement(block.body, pos, "parameter")) {
      // Assigning by name means a repeated parameter keeps its last value. A call without
      // parameters keeps the empty object.
      args[parameter->name] = parameterValue(parameter->body);
      pos = parameter->end;
    }
    ToolCall call;
    // The count is taken before the call is added, so numbering starts at 0: the prefix "t" gives
    // "t_0", then "t_1".
    call.id = std::string(prefix) + "_" + std::to_string(found.calls.size());
    call.name = block.name;
    call.rawArgs = args.dump();
    call.fromText = true;
    parseToolArgs(call);
    found.calls.push_back(std::move(call));
  }
  // Without calls the original text is returned, stray wrapper tags and blank lines included.
  found.text = found.calls.empty() ? std::string(text) : trim(collapseBlankLines(withoutFunctionCallsTags(rest)));
  return found;
}

std::string stripToolMarkup(std::string_view text) {
  std::string shown = withoutCallBlocks(text, nullptr);
  for (size_t lt = shown.find('<'); lt != std::string::npos; lt = shown.find('<', lt + 1)) {
    size_t at = lt + 1;
    while (at < shown.size() && isTagPrefixChar(shown[at])) ++at;
    const bool prefixed = at < shown.size() && shown[at] == ':';
    const size_t name_at = prefixed ? at + 1 : lt + 1;
    for (std::string_view tag : {"function_calls", "invoke"}) {
      auto end = word(shown, name_at, tag);
      if (end && (*end >= shown.size() || !isTagPrefixChar(shown[*end]))) {
        shown.resize(lt);
        return trimEnd(shown);
      }
    }
  }
  // An unfinished tag at the very end is the start of markup still on its way.
  size_t cut = shown.size();
  while (cut > 0 && (isTagPrefixChar(shown[cut - 1]) || shown[cut - 1] == ':')) --cut;
  // Drops a tail such as "<inv" or "<abc:", so "Done <inv" shows as "Done". Letters with no '<'
  // directly before them are ordinary text and stay.
  if (cut > 0 && shown[cut - 1] == '<') shown.resize(cut - 1);
  return trimEnd(shown);
}

}  // namespace velun
