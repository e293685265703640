/*
 * Turns push and pull request bodies into typed values, throwing ApiError 400 at the first thing
 * that does not fit. Both readers start from the same parse, which insists on a JSON object, and
 * then check their fields one by one. A push is returned once every item has passed, so the caller
 * never holds half of one.
 */
#include "site/relay_bodies.hpp"

#include <limits>
#include <optional>

#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"

namespace velun::site {
namespace {

[[noreturn]] void refuse(const std::string& field, const std::string& problem) {
  throw ApiError(400, field + ": " + problem);
}

Json readBody(std::string_view body) {
  Json value;
  try {
    value = readJson(body, "тело запроса");
  } catch (const UserError& error) {
    throw ApiError(400, error.what());
  }
  if (!value.is_object()) refuse("тело запроса", "ожидается объект JSON");
  return value;
}

// Standard base64 with padding, the form of every blob the app makes. The relay never decodes it; the
// check only keeps text that no device could read out of the group's history.
bool isBase64(std::string_view text) {
  // The length test also keeps the index text.size() - 2 below in range. "QQ==" counts two padding
  // signs and "QUI=" one; for "Q===" the count stops at two, so the loop meets '=' as the second
  // character and refuses it.
  if (text.empty() || text.size() % 4 != 0) return false;
  size_t padding = 0;
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  for (size_t pos = 0; pos < text.size() - padding; ++pos) {
    const char c = text[pos];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letter && c != '+' && c != '/') return false;
  }
  return true;
}

std::optional<int64_t> wholeNumber(const Json& value) {
  // Tested before the signed case, because an unsigned number passes is_number_integer() too.
  // 9223372036854775808 yields nothing here instead of wrapping to a negative, and 5.0 is a float,
  // so it falls through both tests.
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

int64_t atLeast(const Json& body, const char* field, int64_t minimum) {
  const auto found = body.find(field);
  if (found == body.end()) refuse(field, "нет поля");
  const auto number = wholeNumber(*found);
  if (!number || *number < minimum) refuse(field, "ожидается целое число не меньше " + std::to_string(minimum));
  return *number;
}

}  // namespace

std::vector<PushedItem> readPushItems(std::string_view body) {
  Json value = readBody(body);
  const auto items = value.find("items");
  if (items == value.end() || !items->is_array()) refuse("items", "ожидается список");
  if (items->size() > kMaxPushItems) {
    refuse("items", "больше " + std::to_string(kMaxPushItems) + " записей в одном запросе");
  }
  std::vector<PushedItem> pushed;
  pushed.reserve(items->size());
  for (size_t index = 0; index < items->size(); ++index) {
    const std::string field = "items[" + std::to_string(index) + "]";
    Json& item = (*items)[index];
    if (!item.is_object()) refuse(field, "ожидается объект с id и blob");
    const auto id = item.find("id");
    if (id == item.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
      refuse(field + ".id", "ожидается непустой текст");
    }
    if (id->get_ref<const std::string&>().size() > kMaxItemIdChars) {
      refuse(field + ".id", "длиннее " + std::to_string(kMaxItemIdChars) + " знаков");
    }
    const auto blob = item.find("blob");
    if (blob == item.end() || !blob->is_string() || !isBase64(blob->get_ref<const std::string&>())) {
      refuse(field + ".blob", "ожидается шифротекст в base64");
    }
    // Moves the strings out of the parsed tree instead of copying what may be large blobs, which
    // is why `value` is not const.
    pushed.push_back({std::move(id->get_ref<std::string&>()), std::move(blob->get_ref<std::string&>())});
  }
  return pushed;
}

PullCursor readPullCursor(std::string_view body) {
  const Json value = readBody(body);
  PullCursor cursor;
  cursor.after = atLeast(value, "after", 0);
  // Has no upper bound here: Relay::pull caps it at maxPageItems, so 5000 against 1000 becomes
  // 1000. The minimum of 1 keeps the cast to size_t there from wrapping.
  cursor.limit = atLeast(value, "limit", 1);
  return cursor;
}

}  // namespace velun::site
