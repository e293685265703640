#include "core/storage/chat_messages.hpp"

#include <algorithm>

#include "core/common/ids.hpp"
#include "core/common/json_read.hpp"
#include "core/common/time.hpp"
#include "core/storage/column_reader.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

Json optionOf(const Json& options, const char* key) {
  return options.is_object() && options.contains(key) ? options[key] : Json();
}

std::string testFilter(bool with_test) { return with_test ? "" : " AND is_test = 0"; }

Json parsedJsonText(const Json& text) {
  return text.is_string() ? parseJsonOr(text.get<std::string>(), nullptr) : Json();
}

// A text floor two days below a stored time's instant: any time written up to two days earlier in
// whatever offset still compares as text at or after it.
std::string floorOf(const std::string& at) {
  const auto instant = parseIsoTime(at);
  return instant ? textFloor(*instant - std::chrono::hours(48)) : "";
}

Rows oldestFirst(Rows rows) {
  std::reverse(rows.begin(), rows.end());
  return rows;
}

// Messages are ordered by instant, which no index serves: stored times carry their own offsets. The
// index on (profile_id, at) finds the `limit`-th newest message by text; every one of the newest `limit`
// by instant is written at most about two days (local text) before it, so the exact sort only has to
// run over messages from three days earlier on. Yields that date, or "" when there are fewer messages.
std::string recentFloor(const Repository& repo, const std::string& where, const Json& params, int limit) {
  if (limit < 1) return "";
  Json bound = params;
  bound.push_back(limit - 1);
  const Json at = repo.db().scalar("SELECT at FROM messages WHERE " + where + " ORDER BY at DESC LIMIT 1 OFFSET ?", bound);
  return at.is_string() ? floorOf(at.get<std::string>()) : "";
}

// The newest `limit` messages matching `where`, newest first, exactly by instant. The candidates are
// ordered here from their parsed times: julianday() in the sort cost more than the rest of the read.
// `columns` name the messages table (`messages.*`): the chosen rows are joined to the list of their ids.
Rows newestMessages(const Repository& repo, const std::string& columns, std::string where, Json params, int limit) {
  if (limit < 1) return {};
  if (const std::string floor = recentFloor(repo, where, params, limit); !floor.empty()) {
    where += " AND at >= ?";
    params.push_back(floor);
  }
  struct Candidate {
    TimePoint at;
    int64_t rowid;
  };
  std::vector<Candidate> found;
  repo.db().eachRow("SELECT rowid, at FROM messages WHERE " + where, params, [&](const ColumnReader& row) {
    found.push_back({parseIsoTime(row.text(1)).value_or(TimePoint::min()), row.integer(0)});
  });
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    return a.at != b.at ? a.at > b.at : a.rowid > b.rowid;
  });
  if (found.size() > static_cast<size_t>(limit)) found.resize(limit);
  Json chosen = Json::array();
  for (const auto& candidate : found) chosen.push_back(candidate.rowid);
  return repo.db().select("SELECT " + columns +
                              " FROM json_each(?) AS chosen CROSS JOIN messages ON messages.rowid = chosen.value "
                              "ORDER BY chosen.key",
                          Json::array({chosen.dump()}));
}

// The latest session mark with its rowid (ties in time are broken by insertion order) and usage parsed.
std::optional<Row> latestMark(const Repository& repo, bool with_test) {
  Rows marks = newestMessages(repo, "messages.rowid, messages.*",
                              "profile_id = ? AND deleted = 0 AND role = 'session'" + testFilter(with_test),
                              Json::array({repo.profileId()}), 1);
  if (marks.empty()) return std::nullopt;
  Row mark = std::move(marks.front());
  mark["usage"] = parsedJsonText(mark["usage"]);
  return mark;
}

// Messages after a mark: later in time, or at the same time but inserted after it. The text floor lets
// the index skip what was written days before the mark.
std::string afterMarkSql(const std::optional<Row>& mark) {
  return mark ? " AND at >= ? AND (julianday(at) > julianday(?) OR (julianday(at) = julianday(?) AND rowid > ?))" : "";
}

void bindAfterMark(Json& params, const std::optional<Row>& mark) {
  if (!mark) return;
  params.push_back(floorOf(mark->value("at", std::string())));
  params.push_back((*mark)["at"]);
  params.push_back((*mark)["at"]);
  params.push_back((*mark)["rowid"]);
}

}  // namespace

std::string addMessage(Repository& repo, std::string_view role, std::string_view text, const Json& options) {
  // The person's words are bounded; the assistant's own answers are whatever the model wrote.
  if (role == "user") checkStoredText("messages", "text", text);
  const std::string id = newId();
  const Stamp stamp = repo.sync();
  const Json at = optionOf(options, "at").is_string() ? optionOf(options, "at") : Json(stamp.updated_at);
  Json usage = optionOf(options, "usage");
  if (usage.is_object() || usage.is_array()) usage = usage.dump();
  repo.db().transaction([&] {
    repo.db().execute(
        "INSERT INTO messages (id, role, text, at, model, cost, usage, updated_at, device_id, profile_id, parse_status) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, role, text, at, optionOf(options, "model"), optionOf(options, "cost"), usage, stamp.updated_at,
         stamp.device_id, repo.profileId(), optionOf(options, "parse_status")});
    repo.markTest("messages", id);
  });
  return id;
}

Rows listMessages(const Repository& repo, int limit, bool with_test) {
  return oldestFirst(newestMessages(repo, "messages.*", "profile_id = ? AND deleted = 0" + testFilter(with_test),
                                    Json::array({repo.profileId()}), limit));
}

ChatHistory chatHistory(const Repository& repo, int limit, bool with_test) {
  ChatHistory history;
  history.mark = latestMark(repo, with_test);
  Json params = Json::array({repo.profileId()});
  bindAfterMark(params, history.mark);
  history.messages = oldestFirst(newestMessages(
      repo, "messages.id, messages.role, messages.text, messages.at, messages.parse_status",
      "profile_id = ? AND deleted = 0 AND role IN ('user', 'assistant')" + testFilter(with_test) +
          afterMarkSql(history.mark),
      params, limit));
  if (history.mark) history.mark->erase("rowid");
  return history;
}

Rows listPendingMessages(const Repository& repo, bool own, bool deferred) {
  std::string sql = "SELECT * FROM messages WHERE profile_id = ? AND deleted = 0 AND role = 'user' AND parse_status IN ";
  sql += deferred ? "('pending', 'deferred')" : "('pending')";
  Json params = Json::array({repo.profileId()});
  if (own) {
    sql += " AND device_id = ?";
    params.push_back(repo.deviceId());
  }
  sql += testFilter(repo.testMode()) + " ORDER BY julianday(at), rowid";
  return repo.db().select(sql, params);
}

Json countPendingMessages(const Repository& repo) {
  auto row = repo.db().selectOne(
      "SELECT coalesce(sum(parse_status = 'pending'), 0) AS pending, "
      "coalesce(sum(parse_status = 'pending' AND device_id = ?), 0) AS own, "
      "coalesce(sum(parse_status = 'deferred'), 0) AS deferred FROM messages "
      "WHERE profile_id = ? AND deleted = 0 AND role = 'user' AND parse_status IN ('pending', 'deferred')" +
          testFilter(repo.testMode()),
      {repo.deviceId(), repo.profileId()});
  return {{"pending", (*row)["pending"]}, {"own", (*row)["own"]}, {"deferred", (*row)["deferred"]}};
}

void setMessagesParse(Repository& repo, const std::vector<std::string>& ids, const Json& status, const Json& error,
                      const Json& by) {
  if (ids.empty()) return;
  const bool done = status == "done";
  const std::string now = repo.nowIso();
  const Json parsed_at = done ? Json(now) : Json();
  const Json parsed_by = done ? (by.is_string() ? by : Json(repo.deviceId())) : Json();
  repo.db().transaction([&] {
    for (const auto& id : ids) {
      repo.db().execute(
          "UPDATE messages SET parse_status = ?, parse_error = ?, parsed_at = ?, parsed_by = ?, updated_at = ? "
          "WHERE id = ?",
          {status, error, parsed_at, parsed_by, now, id});
    }
  });
}

std::optional<Row> findMessage(const Repository& repo, std::string_view id) {
  return repo.db().selectOne("SELECT * FROM messages WHERE id = ? AND profile_id = ? AND deleted = 0",
                             {id, repo.profileId()});
}

Json sessionStats(const Repository& repo) {
  const auto mark = latestMark(repo, true);
  Json params = Json::array({repo.profileId()});
  bindAfterMark(params, mark);
  const Row totals = *repo.db().selectOne(
      "SELECT count(*) AS n, coalesce(sum(cost), 0) AS cost FROM messages WHERE profile_id = ? AND deleted = 0 "
      "AND role IN ('user', 'assistant')" + afterMarkSql(mark),
      params);
  const std::string day_start = localIsoTime(startOfLocalDay(repo.now()));
  const Json today = repo.db().scalar(
      "SELECT coalesce(sum(cost), 0) FROM messages WHERE profile_id = ? AND deleted = 0 "
      "AND at >= ? AND julianday(at) >= julianday(?)",
      {repo.profileId(), floorOf(day_start), day_start});
  Json kind;
  if (mark && (*mark)["usage"].is_object()) kind = (*mark)["usage"].value("kind", Json());
  return {{"n", totals["n"]},
          {"cost", totals["cost"]},
          {"since", mark ? (*mark)["at"] : Json()},
          {"kind", kind},
          {"today", today}};
}

std::string addAttachment(Repository& repo, const Json& attachment) {
  checkStoredText("attachments", "title", optionOf(attachment, "title"));
  const std::string id = newId();
  const Stamp stamp = repo.sync();
  const std::string data = attachment.value("data", "");
  repo.db().transaction([&] {
    repo.db().execute(
        "INSERT INTO attachments (id, profile_id, message_id, kind, mime, title, data, size, status, updated_at, "
        "device_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'new', ?, ?)",
        {id, repo.profileId(), optionOf(attachment, "message_id"), attachment.value("kind", "other"),
         optionOf(attachment, "mime"), optionOf(attachment, "title"), data, static_cast<long long>(data.size()),
         stamp.updated_at, stamp.device_id});
    repo.markTest("attachments", id);
  });
  return id;
}

Rows attachmentsByMessage(const Repository& repo, std::string_view message_id) {
  return repo.db().select(
      "SELECT id, mime, title, data FROM attachments WHERE message_id = ? AND deleted = 0 ORDER BY rowid",
      {message_id});
}

void setAttachmentStatus(Repository& repo, std::string_view id, std::string_view status, const Json& recognized) {
  const Stamp stamp = repo.sync();
  repo.db().execute("UPDATE attachments SET status = ?, recognized = ?, updated_at = ?, device_id = ? WHERE id = ?",
                    {status, recognized.is_null() ? Json() : Json(recognized.dump()), stamp.updated_at,
                     stamp.device_id, id});
}

}  // namespace velun
