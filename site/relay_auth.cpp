/*
 * Turns the headers of a signed relay request into a SignedHeaders value and checks the signature
 * over its body. The work is split in two because the key is looked up by group: the caller first
 * reads the headers, then finds the key for that group, then calls requireSignature. Form errors
 * end in 400, while a stale time stamp or a signature that does not match ends in 401.
 */
#include "site/relay_auth.hpp"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "core/common/errors.hpp"
#include "core/common/hex.hpp"

namespace velun::site {
namespace {

constexpr size_t kMaxNameChars = 128;
constexpr size_t kTagHexChars = 64;

std::string requiredHeader(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) throw ApiError(400, std::string("нет заголовка ") + name);
  return req.get_header_value(name);
}

// Group and device ids are stored and sent back to other devices: visible ASCII only, bounded.
std::string nameHeader(const httplib::Request& req, const char* name) {
  std::string value = requiredHeader(req, name);
  const bool visible = std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7f; });
  if (value.empty() || value.size() > kMaxNameChars || !visible) {
    throw ApiError(400, std::string("заголовок ") + name + ": ожидается код от 1 до " + std::to_string(kMaxNameChars) +
                            " латинских букв, цифр или знаков без пробелов");
  }
  return value;
}

// Whole minutes read as minutes, anything else as seconds: 600 gives "10 мин", 90 gives "90 с".
std::string windowText(std::chrono::seconds window) {
  const auto seconds = window.count();
  return seconds % 60 == 0 ? std::to_string(seconds / 60) + " мин" : std::to_string(seconds) + " с";
}

void checkTimestamp(const std::string& text, TimePoint now, std::chrono::seconds window) {
  // Unsigned decimal, short enough that the window arithmetic cannot overflow.
  int64_t seconds = 0;
  // from_chars takes no leading space or plus sign and stops at the first character that is no
  // digit, so comparing `end` with the end of the text refuses "17x". It does accept a minus sign,
  // hence the separate test for '-'.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  const bool decimal = !text.empty() && text.size() <= 12 && text.front() != '-';
  if (!decimal || error != std::errc() || end != text.data() + text.size()) {
    throw ApiError(400, "заголовок X-Ts: ожидается время в целых секундах от 1970 года");
  }
  // Both ends of the window count as fresh: with a server time of 1000000 and a window of 600,
  // stamps from 999400 to 1000600 pass.
  const int64_t server = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (seconds < server - window.count() || seconds > server + window.count()) {
    throw ApiError(401, "время запроса расходится с часами сервера больше чем на " + windowText(window) +
                            " — проверьте часы на устройстве");
  }
}

// The length is checked before decoding, so a decoded tag has 32 bytes, the size of the
// HMAC-SHA-256 it is compared with.
std::string tagBytes(const httplib::Request& req) {
  const std::string text = requiredHeader(req, "X-Sig");
  auto bytes = text.size() == kTagHexChars ? hexDecode(text) : std::nullopt;
  if (!bytes) throw ApiError(400, "заголовок X-Sig: ожидается подпись из 64 шестнадцатеричных знаков");
  return *bytes;
}

// A missing header is normal and gives nullopt, since only a registering push needs a key; a
// header that is present but malformed is an error.
std::optional<Key32> offeredKey(const httplib::Request& req) {
  if (!req.has_header("X-Auth-Key")) return std::nullopt;
  std::string text = req.get_header_value("X-Auth-Key");
  auto bytes = text.size() == kTagHexChars ? hexDecode(text) : std::nullopt;
  // Wiped before the check that may throw, so the hex copy does not outlive a refusal either.
  wipeBytes(text);
  if (!bytes) throw ApiError(400, "заголовок X-Auth-Key: ожидается ключ из 64 шестнадцатеричных знаков");
  auto key = Key32::fromBytes(*bytes);
  wipeBytes(*bytes);
  return key;
}

}  // namespace

SignedHeaders readSignedHeaders(const httplib::Request& req, TimePoint now, std::chrono::seconds window) {
  SignedHeaders headers;
  headers.group = nameHeader(req, "X-Group");
  headers.device = nameHeader(req, "X-Device");
  headers.timestamp = requiredHeader(req, "X-Ts");
  checkTimestamp(headers.timestamp, now, window);
  headers.signature = tagBytes(req);
  headers.offeredKey = offeredKey(req);
  return headers;
}

// The message is rebuilt as stamp, line feed, body. A stamp accepted by checkTimestamp holds
// digits only, so the first line feed always ends it and no other split of stamp and body gives
// the same message.
void requireSignature(const Key32& key, const SignedHeaders& headers, std::string_view body) {
  std::string message;
  message.reserve(headers.timestamp.size() + 1 + body.size());
  message.append(headers.timestamp).append("\n").append(body);
  const std::string expected = hmacSha256(key.view(), message);
  if (!constantTimeEqual(expected, headers.signature)) {
    throw ApiError(401, "подпись запроса не подходит к ключу группы");
  }
}

}  // namespace velun::site
