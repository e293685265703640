/*
 * Keeps a bounded log of model exchanges in the stream_log table and reads it back for lists,
 * lookups and the saved file. writeStreamLog shortens the request and joins the raw lines before
 * it calls addStreamLog, which inserts the row and trims the table in one transaction. Where rows
 * are ordered by time, it is through julianday, with rowid settling ties.
 */
#include "core/assistant/stream_log.hpp"

#include <iostream>

#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"

namespace velun {
namespace {

// The limit is in bytes, while the part shown is counted in characters.
constexpr size_t kDataUrlKeep = 200;
constexpr size_t kDataUrlShown = 40;

// Strings pass unchanged, so text is not quoted a second time, and null stays null instead of
// becoming the word "null".
Json asText(const Json& value) {
  if (value.is_null() || value.is_string()) return value;
  return value.dump();
}

// An array becomes one line per element, strings without quotes: ["a", {"b": 1}] gives a, then
// {"b":1}.
Json rawText(const Json& raw) {
  if (!raw.is_array()) return asText(raw);
  std::string joined;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (i) joined += '\n';
    joined += raw[i].is_string() ? raw[i].get<std::string>() : raw[i].dump();
  }
  return joined;
}

}  // namespace

std::string addStreamLog(Repository& repo, const Json& entry) {
  const std::string id = newId();
  // A key missing from the entry becomes null, so callers may leave out what they do not have.
  auto field = [&](const char* key) { return entry.contains(key) ? entry[key] : Json(); };
  repo.db().transaction([&] {
    repo.db().execute(
        "INSERT INTO stream_log (id, profile_id, message_id, round, at, model, request, raw, text, tool_calls, "
        "finish, usage, ms, error, note) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, repo.profileId(), field("message_id"), field("round"), repo.nowIso(), field("model"),
         asText(field("request")), asText(field("raw")), field("text"), asText(field("tool_calls")), field("finish"),
         asText(field("usage")), field("ms"), field("error"), field("note")});
    // julianday compares moments, not text: 09:00+03:00 is earlier than 07:00Z, though it sorts
    // after it as a string. The limit counts rows of all profiles, so a busy one can push out the
    // rows of another.
    repo.db().execute(
        "DELETE FROM stream_log WHERE rowid NOT IN "
        "(SELECT rowid FROM stream_log ORDER BY julianday(at) DESC, rowid DESC LIMIT ?)",
        {kStreamLogRows});
  });
  return id;
}

Rows listStreamLog(const Repository& repo, int limit) {
  // The left join keeps rows whose message is not found; their message_text is null.
  return repo.db().select(
      "SELECT l.id, l.message_id, l.round, l.at, l.model, l.finish, l.ms, l.error, l.note, l.tool_calls, "
      "substr(l.text, 1, 300) AS text, length(l.raw) AS raw_length, length(l.request) AS request_length, "
      "m.text AS message_text FROM stream_log l LEFT JOIN messages m ON m.id = l.message_id "
      "WHERE l.profile_id = ? ORDER BY julianday(l.at) DESC, l.rowid DESC LIMIT ?",
      {repo.profileId(), limit});
}

Rows getStreamLog(const Repository& repo, std::string_view id, std::string_view message_id) {
  if (!id.empty()) {
    const std::string prefix = toLowerText(id);
    // Compares the prefix by substr, so "%" and "_" in the given id have no special meaning as
    // they would in LIKE. Both ?1 take the single bound value.
    return repo.db().select(
        "SELECT * FROM stream_log WHERE substr(id, 1, length(?1)) = ?1 ORDER BY julianday(at), rowid", {prefix});
  }
  return repo.db().select("SELECT * FROM stream_log WHERE message_id = ? ORDER BY round, rowid", {message_id});
}

namespace {

template <class J>
J shortened(const J& request) {
  if (request.is_string()) {
    const auto& text = request.template get_ref<const std::string&>();
    if (text.size() > kDataUrlKeep && text.starts_with("data:")) {
      return utf8Prefix(text, kDataUrlShown) + "…(" + std::to_string(utf8Length(text)) + " симв.)";
    }
    return request;
  }
  if (request.is_array() || request.is_object()) {
    J copy = request;
    // items() walks arrays as well as objects, so one loop reaches data URLs at any depth. The
    // changes go into the copy, and the request that is sent stays whole.
    for (auto& [key, value] : copy.items()) value = shortened(value);
    return copy;
  }
  return request;
}

}  // namespace

Json shortenedRequest(const Json& request) { return shortened(request); }
OrderedJson shortenedRequest(const OrderedJson& request) { return shortened(request); }

void writeStreamLog(Repository& repo, Json entry) noexcept {
  try {
    // Must happen before addStreamLog turns the request into text: shortened() needs the structure
    // to find the data URLs inside.
    if (entry.contains("request")) entry["request"] = shortenedRequest(entry["request"]);
    if (entry.contains("raw")) entry["raw"] = rawText(entry["raw"]);
    addStreamLog(repo, entry);
  } catch (const std::exception& error) {
    // A log that cannot be written must never cost the person their turn.
    std::cerr << "лог ответов ИИ не записан: " << error.what() << '\n';
  }
}

std::string streamLogFileText(const Repository& repo) {
  const Rows rows = repo.db().select("SELECT * FROM stream_log WHERE profile_id = ? ORDER BY julianday(at), rowid",
                                     {repo.profileId()});
  // Bytes that are not valid UTF-8 are replaced; the default handler would throw and no file text
  // would come out.
  return Json(rows).dump(1, ' ', false, Json::error_handler_t::replace);
}

std::string streamLogFileName(TimePoint now) {
  const std::string utc = utcIsoTime(now);  // 2025-03-05T06:00:00.000Z
  // For the time above this gives "лог-ии-2025-03-05-06-00.json"; the hyphen stands in for the
  // colon, which Windows does not allow in file names.
  return "лог-ии-" + utc.substr(0, 10) + "-" + utc.substr(11, 2) + "-" + utc.substr(14, 2) + ".json";
}

}  // namespace velun
