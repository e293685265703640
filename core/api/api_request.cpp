/*
 * Turns a raw request target and body into the path and the one parameter object that operations
 * receive. parseApiTarget splits the target and decodes the query, then apiParams lays the JSON
 * body over it. Text that cannot be read as UTF-8 or as a JSON object ends in ApiError 400.
 */
#include "core/api/api_request.hpp"

#include "core/common/errors.hpp"
#include "core/api/api_values.hpp"
#include "core/common/text.hpp"

namespace velun {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // The negative result marks a character that is no hex digit, which decoded tests before doing
  // arithmetic with it.
  return -1;
}

// "%D0%B0+b" → "а b"; a broken escape stays as written.
std::string decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && pos + 2 < text.size() && hexValue(text[pos + 1]) >= 0 && hexValue(text[pos + 2]) >= 0) {
      // For "%41" this gives 4 * 16 + 1 = 65, the letter "A". The loop's own step passes the
      // percent sign, so only the two digits are skipped below.
      out += static_cast<char>(hexValue(text[pos + 1]) * 16 + hexValue(text[pos + 2]));
      pos += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

ApiTarget parseApiTarget(std::string_view target) {
  ApiTarget result;
  const size_t mark = target.find('?');
  std::string_view path = target.substr(0, mark);
  if (const size_t hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  result.path = path.empty() ? "/" : std::string(path);
  if (mark == std::string_view::npos) return result;
  std::string_view query = target.substr(mark + 1);
  if (const size_t hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty pieces, as in "a=1&&b=2" or after a trailing "&", are ignored.
    if (pair.empty()) continue;
    // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its value. Only
    // the first "=" divides: "q=a=b" gives "a=b", and a bare "q" gives an empty value.
    const size_t eq = pair.find('=');
    const std::string name = decoded(pair.substr(0, eq));
    const std::string value = eq == std::string_view::npos ? std::string() : decoded(pair.substr(eq + 1));
    if (!isValidUtf8(name) || !isValidUtf8(value)) {
      throw ApiError(400, "параметр запроса — не UTF-8: " + (isValidUtf8(name) ? name : std::string("?")));
    }
    result.query[name] = value;
  }
  return result;
}

Json apiParams(const ApiTarget& target, std::string_view body) {
  Json params = target.query;
  if (trim(body).empty()) return params;
  const Json given = readApiJson(body, "тело запроса");
  if (!given.is_object()) throw ApiError(400, "тело запроса — JSON-объект");
  // Keys are replaced whole, so a nested object in the body is not merged with anything.
  for (const auto& [key, value] : given.items()) params[key] = value;
  return params;
}

}  // namespace velun
