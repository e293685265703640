/*
 * Shared checks and readers for tool code: matching quotes against the user's words, refusing
 * changes to old records, and pulling typed values out of model-written arguments. The argument
 * readers tolerate a missing key or a value of the wrong shape by returning an empty value or
 * nullopt, which leaves the decision to refuse with the caller. Nothing here keeps state between
 * calls.
 */
#include "core/assistant/tools/tool_rules.hpp"

#include "core/common/json_read.hpp"

#include <chrono>

#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

// Lower case with "ё" read as "е"; spacing left as it is.
std::string foldCase(std::string_view text) {
  std::string folded = toLowerText(text);
  static constexpr std::string_view kYo = "ё";
  // The search resumes at the replaced spot, and the replacement holds no "ё", so the loop ends.
  for (auto pos = folded.find(kYo); pos != std::string::npos; pos = folded.find(kYo, pos)) {
    folded.replace(pos, kYo.size(), "е");
  }
  return folded;
}

// The quote must already be normalized and not empty: an empty one would be found in any text, so
// callers check that first.
bool containsNormalized(std::string_view words, const std::string& normalized_quote) {
  return normalizeText(words).find(normalized_quote) != std::string::npos;
}

}  // namespace

bool quoteFound(std::string_view quote, std::string_view words) {
  const std::string wanted = normalizeText(quote);
  return !wanted.empty() && containsNormalized(words, wanted);
}

// Stricter than quoteFound on spacing: only the ends of the quote are trimmed, so inner spaces
// must match exactly.
bool quoteFoundSimple(std::string_view quote, std::string_view words) {
  const std::string wanted = foldCase(trim(quote));
  return !wanted.empty() && foldCase(words).find(wanted) != std::string::npos;
}

// Searches from the newest queued reply back, so a phrase found in two replies goes to the later
// one. The result points into ctx.queue and stays valid only while that queue is unchanged.
const QueuedReply* replyForQuote(const ToolContext& ctx, std::string_view quote) {
  const std::string wanted = normalizeText(quote);
  if (wanted.empty() || ctx.queue.empty()) return nullptr;
  // Words the new reply says again belong to it, not to an older one.
  if (ctx.newText && containsNormalized(*ctx.newText, wanted)) return nullptr;
  for (auto reply = ctx.queue.rbegin(); reply != ctx.queue.rend(); ++reply) {
    if (containsNormalized(reply->text, wanted)) return &*reply;
  }
  return nullptr;
}

// Accepts a bare id or an object wrapping one, recursing into the wrapper: {"id": null,
// "event_id": " a1 "} skips the null and gives "a1". Booleans, lists and null give an empty
// string.
std::string idArgument(const Json& value) {
  if (value.is_object()) {
    for (const char* key : {"id", "event_id"}) {
      if (value.contains(key) && !value[key].is_null()) return idArgument(value[key]);
    }
    return {};
  }
  if (value.is_string()) return trim(value.get<std::string>());
  return value.is_number() ? valueText(value) : std::string();
}

// Returns nullopt when the change is allowed. One recent stamp is enough, so an event dated last
// week but updated an hour ago passes, as does one exactly 24 hours old. With no readable stamp
// the event is refused.
std::optional<std::string> lastDayRefusal(const Json& event, std::string_view asked_id, TimePoint now) {
  const TimePoint day_ago = now - std::chrono::hours(24);
  for (const char* key : {"at", "updated_at"}) {
    auto stamp = parseIsoTime(textOf(event, key));
    if (stamp && *stamp >= day_ago) return std::nullopt;
  }
  return "[" + std::string(asked_id) +
         "] старше суток — ИИ записи старше дня не меняет и не удаляет. Если там правда ошибка, пользователь "
         "исправит её сам в журнале.";
}

std::optional<double> numberArgument(const Json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto found = args.find(key);
  return found == args.end() ? std::nullopt : parseNumber(*found);
}

std::optional<bool> boolArgument(const Json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto found = args.find(key);
  return found == args.end() ? std::nullopt : parseBool(*found);
}

// A missing key, a null and a blank string all come back empty, so callers cannot tell them apart.
std::string textArgument(const Json& args, std::string_view key) {
  if (!args.is_object()) return {};
  auto found = args.find(key);
  if (found == args.end() || found->is_null()) return {};
  return trim(valueText(*found));
}

ToolResult refused(std::string text) { return {std::move(text), true, Json::object()}; }

namespace {

// The argument as given, or parsed from the JSON text a model may send instead.
Json structuredArgument(const Json& args, std::string_view key) {
  if (!args.is_object()) return Json();
  const auto found = args.find(key);
  if (found == args.end()) return Json();
  // Text that does not parse becomes null, which the two callers below turn into an empty list or
  // object.
  return found->is_string() ? parseJsonOr(found->get<std::string>(), Json()) : *found;
}

}  // namespace

// Both [1, 2] and the string "[1, 2]" give the same list; a string holding "5" parses to a number
// and gives an empty one.
Json listArgument(const Json& args, std::string_view key) {
  Json value = structuredArgument(args, key);
  return value.is_array() ? value : Json::array();
}

Json objectArgument(const Json& args, std::string_view key) {
  Json value = structuredArgument(args, key);
  return value.is_object() ? value : Json::object();
}

// Strips closing marks one at a time until none is left, so "Да?!…" loses "…", "!" and "?" and
// ends as "Да.". The ellipsis has its own branch because it takes several bytes in UTF-8, while
// the other marks are single bytes. Empty text gives just ".".
std::string withFullStop(std::string_view text) {
  std::string out = trim(text);
  for (;;) {
    if (!out.empty() && std::string_view(".!?;:,").find(out.back()) != std::string_view::npos) {
      out.pop_back();
    } else if (out.ends_with("…")) {
      out.resize(out.size() - std::string_view("…").size());
    } else {
      return trim(out) + ".";
    }
  }
}

std::string idTag(const Json& row) { return idTagOf(textOf(row, "id")); }

std::string idTagOf(std::string_view id) { return "[" + shortId(id) + "]"; }

}  // namespace velun
