#include "core/common/chat_markdown.hpp"

#include <md4c.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/common/html.hpp"
#include "core/common/text.hpp"

namespace velun {
namespace {

constexpr size_t kMaxLinkLabel = 80;
// Bracket pairs further apart than this are not taken for a link label while looking for bare addresses.
constexpr size_t kMaxLabelScan = 1024;

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isAsciiPunct(char c) { return c > ' ' && c < 0x7F && !isAsciiAlnum(c); }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t idx = 0; idx < prefix.size(); ++idx) {
    char c = text[idx];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    if (c != prefix[idx]) return false;
  }
  return true;
}

// Length of a leading "http://" or "https://", 0 for anything else.
size_t schemeLength(std::string_view text) {
  if (startsWithNoCase(text, "http://")) return 7;
  if (startsWithNoCase(text, "https://")) return 8;
  return 0;
}

// The host of an http(s) address, without user and port.
std::string_view hostOf(std::string_view url) {
  std::string_view authority = url.substr(schemeLength(url));
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

bool isYandexHost(std::string_view host) {
  for (std::string_view domain : {std::string_view("yandex.ru"), std::string_view("yandex.com")}) {
    if (host == domain) return true;
    if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// A route on Yandex Maps: the /maps section with the route's points in `rtext`.
bool isYandexRoute(std::string_view url, std::string_view host) {
  if (!isYandexHost(host)) return false;
  std::string_view rest = url.substr(schemeLength(url));
  const size_t path_start = rest.find_first_of("/?#");
  if (path_start == std::string_view::npos) return false;
  rest.remove_prefix(path_start);
  rest = rest.substr(0, rest.find('#'));
  const size_t query_start = rest.find('?');
  const std::string_view path = rest.substr(0, query_start);
  if (path != "/maps" && !path.starts_with("/maps/")) return false;
  if (query_start == std::string_view::npos) return false;
  std::string_view query = rest.substr(query_start + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view param = query.substr(0, amp);
    if (param.substr(0, param.find('=')) == "rtext") return true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

// What a bare address is shown as: a route names the maps, anything else its host without "www.".
std::string addressLabel(std::string_view url) {
  std::string host = toLowerText(hostOf(url));
  if (isYandexRoute(url, host)) return "в Яндекс.Картах";
  if (host.starts_with("www.") && host.size() > 4) host.erase(0, 4);
  return host;
}

// Byte length of a Unicode space at `pos` (no-break and typographic spaces), 0 if there is none.
size_t unicodeSpaceAt(std::string_view text, size_t pos) {
  const auto byte = [&](size_t idx) {
    return pos + idx < text.size() ? static_cast<unsigned char>(text[pos + idx]) : 0;
  };
  if (byte(0) == 0xC2 && byte(1) == 0xA0) return 2;
  if (byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) <= 0x8A || byte(2) == 0xAF) && byte(2) >= 0x80) return 3;
  if (byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
  return 0;
}

// Closing quotes and the ellipsis end a sentence, not an address.
size_t trailingTypography(std::string_view url) {
  for (std::string_view mark : {"»", "”", "’", "…"}) {
    if (url.ends_with(mark)) return mark.size();
  }
  return 0;
}

// A closing bracket at the end with no opening one for it in the address.
bool closesNothing(std::string_view url, char open, char close) {
  if (url.back() != close) return false;
  int balance = 0;
  for (char c : url) balance += c == open ? 1 : c == close ? -1 : 0;
  return balance < 0;
}

// Where an address starting at `start` ends: at a space or a character no address holds, then
// without the punctuation of the sentence around it.
size_t addressEnd(std::string_view text, size_t start, bool cut_punctuation) {
  size_t end = start + schemeLength(text.substr(start));
  while (end < text.size()) {
    const auto c = static_cast<unsigned char>(text[end]);
    if (c <= 0x20 || c == 0x7F || unicodeSpaceAt(text, end) != 0) break;
    if (c == '<' || c == '>' || c == '`' || c == '\\') break;
    ++end;
  }
  if (!cut_punctuation) return end;
  while (end > start) {
    const std::string_view url = text.substr(start, end - start);
    if (std::string_view(".,;:!?'\"*_").find(url.back()) != std::string_view::npos) {
      --end;
    } else if (closesNothing(url, '(', ')') || closesNothing(url, '[', ']')) {
      --end;
    } else if (const size_t mark = trailingTypography(url); mark != 0) {
      end -= mark;
    } else {
      break;
    }
  }
  return end;
}

// End of a run of the same character starting at `pos`.
size_t runEnd(std::string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && text[end] == text[pos]) ++end;
  return end;
}

// End of an inline code span opening at `pos` (a run of backticks), or npos when nothing closes it.
size_t codeSpanEnd(std::string_view text, size_t pos) {
  const size_t width = runEnd(text, pos) - pos;
  for (size_t at = text.find('`', pos + width); at != std::string_view::npos; at = text.find('`', at)) {
    const size_t end = runEnd(text, at);
    if (end - at == width) return end;
    at = end;
  }
  return std::string_view::npos;
}

// End of the part from `pos` to the bracket closing text[pos], or npos; lines may break inside, paragraphs may not.
size_t bracketedEnd(std::string_view text, size_t pos, char open, char close, size_t limit) {
  int depth = 0;
  for (size_t idx = pos; idx < text.size() && idx - pos < limit; ++idx) {
    const char c = text[idx];
    if (c == '\\') {
      ++idx;
    } else if (c == open) {
      ++depth;
    } else if (c == close && --depth == 0) {
      return idx + 1;
    } else if (c == '\n' && idx + 1 < text.size() && text[idx + 1] == '\n') {
      break;
    }
  }
  return std::string_view::npos;
}

// End of a written link or image "[label](address)" opening at `pos`, or npos.
size_t markdownLinkEnd(std::string_view text, size_t pos) {
  const size_t label_end = bracketedEnd(text, pos, '[', ']', kMaxLabelScan);
  if (label_end >= text.size() || text[label_end] != '(') return std::string_view::npos;
  return bracketedEnd(text, label_end, '(', ')', kMaxLabelScan);
}

// "[label]:" opening a line (in a quote or list item too): a link definition, which shows nothing itself.
bool opensDefinition(std::string_view text, size_t pos) {
  const std::string_view head = text.substr(0, pos);
  const size_t newline = head.rfind('\n');
  const std::string_view before = newline == std::string_view::npos ? head : head.substr(newline + 1);
  if (before.find_first_not_of(" \t>-*+0123456789.)") != std::string_view::npos) return false;
  const size_t label_end = bracketedEnd(text, pos, '[', ']', kMaxLabelScan);
  return label_end < text.size() && text[label_end] == ':';
}

// Markdown text that the parser reads back as exactly `text`.
void appendEscapedMarkdown(std::string& out, std::string_view text, std::string_view special) {
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
}

void appendAddressLink(std::string& out, std::string_view url) {
  static constexpr std::string_view kPunctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  out.push_back('[');
  appendEscapedMarkdown(out, addressLabel(url), kPunctuation);
  out += "](";
  appendEscapedMarkdown(out, url, "\\()&");
  out.push_back(')');
}

// The text with each bare http(s) address written as a Markdown link labelled by its host; addresses of
// written links and those inside code stay as they are.
std::string withAddressLinks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 64);
  size_t copied = 0;
  const auto replace = [&](size_t from, size_t to, std::string_view url) {
    out.append(text.substr(copied, from - copied));
    appendAddressLink(out, url);
    copied = to;
  };
  const auto afterLinkOpening = [&](size_t pos) { return text.substr(0, pos).ends_with("]("); };
  size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '\\' && pos + 1 < text.size() && isAsciiPunct(text[pos + 1])) {
      pos += 2;
    } else if (c == '`') {
      const size_t end = codeSpanEnd(text, pos);
      pos = end != std::string_view::npos ? end : runEnd(text, pos);
    } else if (c == '[') {
      const size_t end = markdownLinkEnd(text, pos);
      if (end != std::string_view::npos) {
        pos = end;
        continue;
      }
      if (opensDefinition(text, pos)) {
        // A list of sources written as "[1]: address" would vanish as a definition: it stays visible.
        out.append(text.substr(copied, pos - copied));
        out += "\\[";
        copied = pos + 1;
      }
      ++pos;
    } else if (c == '<' && schemeLength(text.substr(pos + 1)) != 0 && !afterLinkOpening(pos)) {
      // An address in angle brackets: the brackets mark its ends and go away.
      const size_t end = addressEnd(text, pos + 1, false);
      const std::string_view url = text.substr(pos + 1, end - pos - 1);
      if (end < text.size() && text[end] == '>' && !hostOf(url).empty()) {
        replace(pos, end + 1, url);
        pos = end + 1;
      } else {
        ++pos;
      }
    } else if ((c == 'h' || c == 'H') && schemeLength(text.substr(pos)) != 0 &&
               (pos == 0 || !isAsciiAlnum(text[pos - 1])) && !afterLinkOpening(pos)) {
      const size_t end = addressEnd(text, pos, true);
      const std::string_view url = text.substr(pos, end - pos);
      if (!hostOf(url).empty()) replace(pos, end, url);
      pos = std::max(end, pos + 1);
    } else {
      ++pos;
    }
  }
  out.append(text.substr(copied));
  return out;
}

// A character reference of a link address as the character; unknown names stay as written.
void appendDecodedEntity(std::string& out, std::string_view entity) {
  const std::string_view name = entity.substr(1, entity.size() - 2);
  if (name.starts_with('#')) {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    char32_t code = 0;
    for (char c : name.substr(hex ? 2 : 1)) {
      // md4c passes only well-formed references: every character here is a digit of the base.
      const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
      if (code > 0x10FFFF) break;
    }
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    out += fromCodePoints(std::u32string_view(&code, 1));
  } else if (name == "amp") {
    out.push_back('&');
  } else if (name == "lt") {
    out.push_back('<');
  } else if (name == "gt") {
    out.push_back('>');
  } else if (name == "quot") {
    out.push_back('"');
  } else if (name == "apos") {
    out.push_back('\'');
  } else {
    out += entity;
  }
}

std::string attributeText(const MD_ATTRIBUTE& attribute) {
  std::string text;
  for (size_t idx = 0; attribute.substr_offsets[idx] < attribute.size; ++idx) {
    const std::string_view part(attribute.text + attribute.substr_offsets[idx],
                                attribute.substr_offsets[idx + 1] - attribute.substr_offsets[idx]);
    if (attribute.substr_types[idx] == MD_TEXT_ENTITY) {
      appendDecodedEntity(text, part);
    } else if (attribute.substr_types[idx] == MD_TEXT_NULLCHAR) {
      text += "\uFFFD";
    } else {
      text += part;
    }
  }
  return text;
}

bool isWebAddress(std::string_view url) { return schemeLength(url) != 0 && !hostOf(url).empty(); }

void appendLinkOpening(std::string& out, std::string_view href) {
  out += "<a href=\"";
  appendEscapedHtml(out, href);
  out += "\">";
}

// A link is written only when it closes: its label decides whether it may be one.
struct OpenLink {
  size_t start = 0;
  std::string href;
  size_t label_length = 0;
  bool label_breaks = false;
};

// Alignment of a table cell as a style, '' for the default.
const char* cellAlign(MD_ALIGN align) {
  switch (align) {
    case MD_ALIGN_LEFT:
      return " style=\"text-align:left\"";
    case MD_ALIGN_CENTER:
      return " style=\"text-align:center\"";
    case MD_ALIGN_RIGHT:
      return " style=\"text-align:right\"";
    default:
      return "";
  }
}

struct Renderer {
  std::string out;
  std::vector<OpenLink> links;
  int image_depth = 0;
  bool document = false;  // headings, tables, task lists and strike-through as such; the chat keeps it modest

  // Blocks only documents have; false when the block is not one of them.
  bool enterDocumentBlock(MD_BLOCKTYPE type, const void* detail) {
    switch (type) {
      case MD_BLOCK_H:
        out += "<h" + std::to_string(static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level) + ">";
        return true;
      case MD_BLOCK_TABLE:
        out += "<table>";
        return true;
      case MD_BLOCK_THEAD:
        out += "<thead>";
        return true;
      case MD_BLOCK_TBODY:
        out += "<tbody>";
        return true;
      case MD_BLOCK_TR:
        out += "<tr>";
        return true;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD: {
        out += type == MD_BLOCK_TH ? "<th" : "<td";
        out += cellAlign(static_cast<const MD_BLOCK_TD_DETAIL*>(detail)->align);
        out += ">";
        return true;
      }
      case MD_BLOCK_LI: {
        const auto* li = static_cast<const MD_BLOCK_LI_DETAIL*>(detail);
        if (!li->is_task) return false;
        const bool done = li->task_mark == 'x' || li->task_mark == 'X';
        out += done ? "<li class=\"task\"><input type=\"checkbox\" disabled checked> "
                    : "<li class=\"task\"><input type=\"checkbox\" disabled> ";
        return true;
      }
      default:
        return false;
    }
  }

  bool leaveDocumentBlock(MD_BLOCKTYPE type, const void* detail) {
    switch (type) {
      case MD_BLOCK_H:
        out += "</h" + std::to_string(static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level) + ">";
        return true;
      case MD_BLOCK_TABLE:
        out += "</table>";
        return true;
      case MD_BLOCK_THEAD:
        out += "</thead>";
        return true;
      case MD_BLOCK_TBODY:
        out += "</tbody>";
        return true;
      case MD_BLOCK_TR:
        out += "</tr>";
        return true;
      case MD_BLOCK_TH:
        out += "</th>";
        return true;
      case MD_BLOCK_TD:
        out += "</td>";
        return true;
      default:
        return false;
    }
  }

  void enterBlock(MD_BLOCKTYPE type, const void* detail) {
    if (document && enterDocumentBlock(type, detail)) return;
    switch (type) {
      case MD_BLOCK_QUOTE:
        out += "<blockquote>";
        break;
      case MD_BLOCK_UL:
        out += "<ul>";
        break;
      case MD_BLOCK_OL: {
        const unsigned start = static_cast<const MD_BLOCK_OL_DETAIL*>(detail)->start;
        out += start == 1 ? "<ol>" : "<ol start=\"" + std::to_string(start) + "\">";
        break;
      }
      case MD_BLOCK_LI:
        out += "<li>";
        break;
      case MD_BLOCK_HR:
        out += "<hr>";
        break;
      case MD_BLOCK_H:
        out += "<p><strong>";
        break;
      case MD_BLOCK_CODE:
        out += "<pre><code>";
        break;
      case MD_BLOCK_P:
        out += "<p>";
        break;
      default:
        break;
    }
  }

  void leaveBlock(MD_BLOCKTYPE type, const void* detail) {
    if (document && leaveDocumentBlock(type, detail)) return;
    switch (type) {
      case MD_BLOCK_QUOTE:
        out += "</blockquote>";
        break;
      case MD_BLOCK_UL:
        out += "</ul>";
        break;
      case MD_BLOCK_OL:
        out += "</ol>";
        break;
      case MD_BLOCK_LI:
        out += "</li>";
        break;
      case MD_BLOCK_H:
        out += "</strong></p>";
        break;
      case MD_BLOCK_CODE:
        out += "</code></pre>";
        break;
      case MD_BLOCK_P:
        out += "</p>";
        break;
      default:
        break;
    }
  }

  void enterSpan(MD_SPANTYPE type, const void* detail) {
    if (type == MD_SPAN_IMG) ++image_depth;
    if (type == MD_SPAN_A) {
      links.push_back({out.size(), attributeText(static_cast<const MD_SPAN_A_DETAIL*>(detail)->href), 0, false});
    }
    // An image shows its alt text alone, without markup.
    if (image_depth > 0) return;
    if (type == MD_SPAN_EM) out += "<em>";
    if (type == MD_SPAN_STRONG) out += "<strong>";
    if (type == MD_SPAN_CODE) out += "<code>";
    if (type == MD_SPAN_DEL) out += "<del>";
  }

  void leaveSpan(MD_SPANTYPE type) {
    if (type == MD_SPAN_IMG) --image_depth;
    if (type == MD_SPAN_A && !links.empty()) closeLink();
    if (image_depth > 0) return;
    if (type == MD_SPAN_EM) out += "</em>";
    if (type == MD_SPAN_STRONG) out += "</strong>";
    if (type == MD_SPAN_CODE) out += "</code>";
    if (type == MD_SPAN_DEL) out += "</del>";
  }

  void closeLink() {
    const OpenLink link = std::move(links.back());
    links.pop_back();
    if (!isWebAddress(link.href)) return;
    if (link.label_length >= 1 && link.label_length <= kMaxLinkLabel && !link.label_breaks) {
      std::string opening;
      appendLinkOpening(opening, link.href);
      out.insert(link.start, opening);
      out += "</a>";
      return;
    }
    // The label cannot be the link's, yet the address stays reachable, named as a bare one.
    if (link.label_length > 0) out += " (";
    appendLinkOpening(out, link.href);
    appendEscapedHtml(out, addressLabel(link.href));
    out += "</a>";
    if (link.label_length > 0) out += ")";
  }

  void text(MD_TEXTTYPE type, std::string_view part) {
    if (!links.empty()) {
      if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR) links.back().label_breaks = true;
      links.back().label_length += type == MD_TEXT_ENTITY || type == MD_TEXT_NULLCHAR ? 1 : utf8Length(part);
    }
    switch (type) {
      case MD_TEXT_BR:
      case MD_TEXT_SOFTBR:
        out += "<br>";
        break;
      case MD_TEXT_NULLCHAR:
        out += "\uFFFD";
        break;
      // md4c passes only well-formed references here: they cannot open a tag.
      case MD_TEXT_ENTITY:
        out += part;
        break;
      default:
        appendEscapedHtml(out, part);
    }
  }
};

// md4c's callbacks: a non-zero result would stop the parse, and nothing here fails.
Renderer& rendererOf(void* data) { return *static_cast<Renderer*>(data); }
int onEnterBlock(MD_BLOCKTYPE type, void* detail, void* data) { return rendererOf(data).enterBlock(type, detail), 0; }
int onLeaveBlock(MD_BLOCKTYPE type, void* detail, void* data) { return rendererOf(data).leaveBlock(type, detail), 0; }
int onEnterSpan(MD_SPANTYPE type, void* detail, void* data) { return rendererOf(data).enterSpan(type, detail), 0; }
int onLeaveSpan(MD_SPANTYPE type, void*, void* data) { return rendererOf(data).leaveSpan(type), 0; }
int onText(MD_TEXTTYPE type, const MD_CHAR* chars, MD_SIZE size, void* data) {
  return rendererOf(data).text(type, std::string_view(chars, size)), 0;
}

std::string markdownHtml(std::string_view text, bool document) {
  // Most answers hold neither an address nor a definition: they go to the parser as they are.
  const bool plain = text.find("://") == std::string_view::npos && text.find("]:") == std::string_view::npos;
  const std::string linked = plain ? std::string() : withAddressLinks(text);
  const std::string_view source = linked.empty() ? text : std::string_view(linked);

  Renderer renderer;
  renderer.document = document;
  renderer.out.reserve(source.size() + source.size() / 4 + 64);
  const MD_PARSER parser{
      .abi_version = 0,
      .flags = static_cast<unsigned>(document ? MD_FLAG_NOHTML | MD_FLAG_TABLES | MD_FLAG_TASKLISTS | MD_FLAG_STRIKETHROUGH
                                               : MD_FLAG_NOHTML),
      .enter_block = onEnterBlock,
      .leave_block = onLeaveBlock,
      .enter_span = onEnterSpan,
      .leave_span = onLeaveSpan,
      .text = onText,
      .debug_log = nullptr,
      .syntax = nullptr,
  };
  if (md_parse(source.data(), static_cast<MD_SIZE>(source.size()), &parser, &renderer) != 0) {
    // The parser gives up only when out of memory: the plain text is still safe to show.
    renderer.out = "<p>";
    appendEscapedHtml(renderer.out, text);
    renderer.out += "</p>";
  }
  return std::move(renderer.out);
}

}  // namespace

std::string answerHtml(std::string_view text) { return markdownHtml(text, false); }

std::string documentHtml(std::string_view text) { return markdownHtml(text, true); }

}  // namespace velun
