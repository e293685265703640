/*
 * Handles UTF-8 text one code point at a time and writes numbers the Russian way. The text
 * functions step through their input with decode, which moves the position on by at least one
 * byte, so their loops end on malformed input too. Some then cut the original bytes, while others
 * build new text through encode. The strict check of UTF-8 is separate and does its own decoding.
 */
#include "core/common/text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <vector>

namespace velun {
namespace {

// Decodes one code point; malformed bytes pass through as themselves.
char32_t decode(std::string_view text, size_t& pos) {
  // The caller makes sure pos is inside the text. Overlong forms and surrogates are decoded like
  // the rest; isValidUtf8 is the one that refuses them.
  auto byte = static_cast<unsigned char>(text[pos]);
  size_t len = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
  // Length 0 means a stray continuation byte or an impossible lead. Here, as for a broken sequence
  // below, one byte is consumed, so the next one gets its own chance to be a lead.
  if (len == 0 || pos + len > text.size()) {
    ++pos;
    return byte;
  }
  char32_t cp = len == 1 ? byte : len == 2 ? (byte & 0x1F) : len == 3 ? (byte & 0x0F) : (byte & 0x07);
  for (size_t idx = 1; idx < len; ++idx) {
    auto next = static_cast<unsigned char>(text[pos + idx]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return byte;
    }
    // Each continuation byte adds six bits: D0 90 starts as 0x10, shifts to 0x400 and ends as
    // 0x410, "А".
    cp = (cp << 6) | (next & 0x3F);
  }
  pos += len;
  return cp;
}

// Picks the shortest form for the value. A malformed byte that decode returned as itself becomes a
// real character here: FF is written as C3 BF, so functions that re-encode do not preserve broken
// input byte for byte.
void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// One code point maps to one, with the same UTF-8 length. 0xD7 is left out because it is the
// multiplication sign, which sits among the Latin-1 capitals.
char32_t lower(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;                // А-Я
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;                // Ѐ-Џ, Ё among them
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;    // Latin-1 capitals
  return cp;
}


}  // namespace

// U+FEFF, the byte order mark, counts as space, so trimming removes it from the start of a text.
// The zero-width space U+200B does not count.
bool isSpaceCodePoint(char32_t cp) {
  return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

std::string_view trimView(std::string_view text) {
  size_t first = 0;
  while (first < text.size()) {
    size_t pos = first;
    if (!isSpaceCodePoint(decode(text, pos))) break;
    // Moves on only once the code point has proved to be white space, so the first kept one stays
    // whole.
    first = pos;
  }
  // An ASCII byte is a code point of its own however the bytes before it read, so the end is found from
  // the back while it is ASCII; past anything else the text is read forward from its first kept code point.
  // Either way the kept text is byte for byte what was there.
  const auto ascii = [](char byte) { return static_cast<unsigned char>(byte) < 0x80; };
  size_t last = text.size();
  while (last > first && ascii(text[last - 1]) && isSpaceCodePoint(static_cast<unsigned char>(text[last - 1]))) --last;
  // For "a" followed by a no-break space the last byte is not ASCII. The forward pass sets end to
  // 1 after "a" and leaves it there, which cuts both bytes of the space.
  if (last > first && !ascii(text[last - 1])) {
    size_t end = first;
    for (size_t pos = first; pos < last;) {
      if (!isSpaceCodePoint(decode(text, pos))) end = pos;
    }
    last = end;
  }
  return text.substr(first, last - first);
}

std::string trim(std::string_view text) { return std::string(trimView(text)); }

std::string collapseSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A space is owed, not written, until the next visible character comes. That drops trailing
  // white space, and the check for empty output drops leading white space: "  a   b " gives "a b".
  bool pending_space = false;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t cp = decode(text, pos);
    if (isSpaceCodePoint(cp)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    encode(cp, out);
  }
  return out;
}

std::string toLowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) encode(lower(decode(text, pos)), out);
  return out;
}

std::string normalizeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (size_t pos = 0; pos < text.size();) {
    // Lowering comes before the "ё" replacement below, so "Ё" (0x401) first becomes 0x451 and then
    // 0x435, "е".
    char32_t cp = lower(decode(text, pos));
    if (isSpaceCodePoint(cp)) {
      pending_space = !out.empty();
      continue;
    }
    if (cp == 0x451) cp = 0x435;  // ё → е
    if (pending_space) out.push_back(' ');
    pending_space = false;
    encode(cp, out);
  }
  return out;
}

namespace {

// -1234 with 2 decimals → "-12,34" → "-12,34"; trailing zeros of the fraction dropped.
std::string scaledDigits(long long scaled, int decimals) {
  const bool negative = scaled < 0;
  std::array<char, 32> buf{};
  const auto written = std::to_chars(buf.data(), buf.data() + buf.size(), negative ? -scaled : scaled);
  std::string digits(buf.data(), written.ptr);
  // Pads with zeros so that at least one digit is left for the whole part: 5 with 2 decimals
  // becomes "005", which splits into "0" and "05" and gives "0,05".
  if (digits.size() <= static_cast<size_t>(decimals)) digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
  std::string fraction = digits.substr(whole.size());
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string text = negative && (whole != "0" || !fraction.empty()) ? "-" + whole : whole;
  if (!fraction.empty()) (text += ',') += fraction;
  return text;
}

}  // namespace

std::string formatNumber(double value, int decimals) {
  if (!std::isfinite(value)) return "—";
  // 1.5 with 2 decimals scales to 150, and scaledDigits turns that into "1,5".
  double scale = std::pow(10.0, decimals);
  // Round half away from zero on the scaled value, as people round.
  const double scaled = std::round(value * scale);
  // Below 2^53 the scaled value is exact: its digits are the text, with the comma set in.
  if (decimals >= 0 && decimals <= 9 && std::abs(scaled) < 1e15) return scaledDigits(static_cast<long long>(scaled), decimals);
  // The way for large values and for a decimals count outside 0–9, where the scaled integer is not
  // used.
  double rounded = scaled / scale;
  if (rounded == 0) rounded = 0;  // no "-0"
  // to_chars writes what "%.*f" writes, without the locale and a format string to read.
  std::array<char, 400> buf{};
  const auto written = std::to_chars(buf.data(), buf.data() + buf.size(), rounded, std::chars_format::fixed, decimals);
  if (written.ec != std::errc()) return "—";
  std::string text(buf.data(), written.ptr);
  // Zeros are dropped only when there is a fraction; without this test "100" would shrink to "1".
  if (auto dot = text.find('.'); dot != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    else text[dot] = ',';
  }
  return text;
}

std::string formatNumber(std::optional<double> value, int decimals) {
  return value ? formatNumber(*value, decimals) : std::string("—");
}

std::string formatRubles(double value) {
  std::array<char, 64> buf{};
  double rounded = std::round(value * 100) / 100;
  // Negative zero compares equal to 0 and is replaced by plain zero, so -0.001 gives "0,00 ₽"
  // without a minus.
  if (rounded == 0) rounded = 0;
  std::snprintf(buf.data(), buf.size(), "%.2f", rounded);
  std::string text = buf.data();
  text[text.find('.')] = ',';
  return text + " ₽";
}

std::string_view pluralRu(long long n, std::string_view one, std::string_view few, std::string_view many) {
  long long abs_n = n < 0 ? -n : n;
  long long mod10 = abs_n % 10, mod100 = abs_n % 100;
  // The last digit decides, except for the teens: 21 takes one, but 11 takes many; 22 takes few,
  // but 112 takes many.
  if (mod10 == 1 && mod100 != 11) return one;
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return few;
  return many;
}

// A malformed byte counts as one, in step with utf8Prefix, so cutText measures and cuts in the
// same units.
size_t utf8Length(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size();) {
    decode(text, pos);
    ++count;
  }
  return count;
}

std::string utf8Prefix(std::string_view text, size_t count) {
  // Stops between decode steps, so a well-formed character is not split. A count past the end
  // returns the whole text.
  size_t pos = 0;
  for (size_t taken = 0; taken < count && pos < text.size(); ++taken) decode(text, pos);
  return std::string(text.substr(0, pos));
}

std::string cutText(std::string_view text, size_t longest, size_t keep) {
  if (utf8Length(text) <= longest) return std::string(text);
  // The ellipsis comes on top of keep: with longest 10 and keep 9, a text of 11 code points comes
  // out as 10.
  return utf8Prefix(text, keep) + "…";
}

std::u32string toCodePoints(std::string_view text) {
  std::u32string cps;
  // An upper bound, since each code point takes at least one byte.
  cps.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) cps.push_back(decode(text, pos));
  return cps;
}

std::string fromCodePoints(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size() * 2);
  for (char32_t cp : code_points) encode(cp, out);
  return out;
}

std::vector<std::string> splitList(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The "<=" lets the part after a final separator be looked at, even when it is empty. The last
  // part ends at text.size(), so start becomes size + 1 and the loop stops; an empty text passes
  // once and adds nothing.
  while (start <= text.size()) {
    const size_t end = std::min(text.find(separator, start), text.size());
    std::string part = trim(text.substr(start, end - start));
    if (!part.empty()) parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

std::string joinText(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (size_t index = 0; index < pieces.size(); ++index) {
    if (index > 0) out += separator;
    out += pieces[index];
  }
  return out;
}

bool isValidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
      ++pos;
      continue;
    }
    size_t length = 0;
    char32_t code = 0, least = 0;
    // C0 and C1 could only begin overlong forms, and F5 and above would go past U+10FFFF, so none
    // of them is accepted as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07, least = 0x10000;
    else return false;
    if (pos + length > text.size()) return false;
    for (size_t n = 1; n < length; ++n) {
      const auto next = static_cast<unsigned char>(text[pos + n]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Catches what the lead byte alone does not show: E0 80 80 decodes to 0, below the least value
    // 0x800 for three bytes; ED A0 80 gives the surrogate D800; F4 90 80 80 gives 0x110000.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    pos += length;
  }
  return true;
}

}  // namespace velun
