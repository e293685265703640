/*
 * Reads and writes hypotheses together with the figures derived from their predictions and
 * evidence. Listing lets SQL do the counting and sorting, then settles the last activity time in
 * C++. Saving takes one of two paths, an update when the input has an id and an insert otherwise,
 * and reads its JSON through small helpers that tolerate missing and wrongly typed values. Each
 * write stamps the row with the time and device obtained from repo.sync().
 */
#include "core/journal/hypotheses.hpp"

#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

// A missing key and an explicit null count as the same: not given.
bool given(const Json& object, const char* key) { return object.contains(key) && !object[key].is_null(); }

std::string text(const Json& object, const char* key) {
  return given(object, key) && object[key].is_string() ? object[key].get<std::string>() : std::string();
}

// Unlike text(), this keeps an empty string as it is and gives null only for a missing, null or
// non-string value.
Json textOrNull(const Json& object, const char* key) {
  return given(object, key) && object[key].is_string() ? object[key] : Json();
}

}  // namespace

Rows listHypotheses(const Repository& repo, bool with_test) {
  const std::string test_filter = with_test ? "" : " AND e.is_test = 0";
  // n_pred counts predictions that are still open or ended in a hit or a miss; other results are
  // left out. One open, one hit, one miss and one with another result give n_pred 3 and n_hit 1.
  // Times are ordered through julianday because comparing the texts would misplace values with
  // different offsets.
  Rows rows = repo.db().select(
      "SELECT h.*, "
      "(SELECT count(*) FROM predictions p WHERE p.hypothesis_id = h.id AND p.deleted = 0 "
      "   AND (p.result IS NULL OR p.result IN ('hit', 'miss'))) AS n_pred, "
      "(SELECT count(*) FROM predictions p WHERE p.hypothesis_id = h.id AND p.deleted = 0 AND p.result = 'hit') AS n_hit, "
      "(SELECT count(*) FROM evidence v JOIN events e ON e.id = v.event_id WHERE v.hypothesis_id = h.id "
      "   AND v.deleted = 0 AND e.deleted = 0 AND v.role = 'for'" + test_filter + ") AS n_for, "
      "(SELECT count(*) FROM evidence v JOIN events e ON e.id = v.event_id WHERE v.hypothesis_id = h.id "
      "   AND v.deleted = 0 AND e.deleted = 0 AND v.role = 'against'" + test_filter + ") AS n_against, "
      "(SELECT e.at FROM evidence v JOIN events e ON e.id = v.event_id WHERE v.hypothesis_id = h.id "
      "   AND v.deleted = 0 AND e.deleted = 0 ORDER BY julianday(e.at) DESC LIMIT 1) AS last_event_at, "
      "(SELECT p.made_at FROM predictions p WHERE p.hypothesis_id = h.id AND p.deleted = 0 "
      "   ORDER BY julianday(p.made_at) DESC LIMIT 1) AS last_made_at "
      "FROM hypotheses h WHERE h.deleted = 0 AND h.profile_id = ?" + std::string(with_test ? "" : " AND h.is_test = 0") +
      " ORDER BY h.pinned DESC, CASE h.status WHEN 'testing' THEN 0 WHEN 'probable' THEN 1 WHEN 'established' THEN 2 "
      "ELSE 3 END, julianday(h.updated_at) DESC",
      {repo.profileId()});
  // Stored times may carry different offsets: the later one is decided as instants.
  for (Row& row : rows) {
    const Json event_at = row["last_event_at"], made_at = row["last_made_at"];
    auto event_time = event_at.is_string() ? parseIsoTime(event_at.get<std::string>()) : std::nullopt;
    auto made_time = made_at.is_string() ? parseIsoTime(made_at.get<std::string>()) : std::nullopt;
    // A time that is missing or cannot be parsed loses to the other one, and a tie goes to the
    // event. 10:00+03:00 is 07:00 UTC, so a prediction made at 09:00+00:00 wins although its text
    // sorts lower. The stored text is passed on unchanged.
    row["last_touch"] = !event_time ? made_at : !made_time ? event_at : (*made_time > *event_time ? made_at : event_at);
    // The two helper columns served only this comparison and do not leave the function.
    row.erase("last_event_at");
    row.erase("last_made_at");
  }
  return rows;
}

std::optional<Row> findHypothesisByPrefix(const Repository& repo, std::string_view prefix) {
  return repo.findByPrefix("hypotheses", prefix);
}

// On update, title, basis, details and pinned change only when given, but status and closed_reason
// are written every time. A caller that edits one field must therefore send the current status and
// reason too, or they become "testing" and null.
std::string saveHypothesis(Repository& repo, const Json& hypothesis) {
  checkStoredRow("hypotheses", hypothesis);
  const Stamp stamp = repo.sync();
  const std::string status = text(hypothesis, "status").empty() ? "testing" : text(hypothesis, "status");
  const std::string id = text(hypothesis, "id");
  if (!id.empty()) {
    // The update is split into several statements, one per optional field; the transaction makes
    // them take effect together.
    repo.db().transaction([&] {
      const std::string title = trim(text(hypothesis, "title"));
      // A blank title keeps the stored one, so an edit cannot leave a hypothesis nameless.
      if (!title.empty()) repo.db().execute("UPDATE hypotheses SET title = ? WHERE id = ?", {title, id});
      if (given(hypothesis, "basis")) repo.db().execute("UPDATE hypotheses SET basis = ? WHERE id = ?", {textOrNull(hypothesis, "basis"), id});
      if (given(hypothesis, "details")) {
        const std::string details = trim(text(hypothesis, "details"));
        // Details that are given but blank clear the column, while leaving the key out keeps the
        // old text.
        repo.db().execute("UPDATE hypotheses SET details = ? WHERE id = ?", {details.empty() ? Json() : Json(details), id});
      }
      if (given(hypothesis, "pinned")) {
        const Json& pinned = hypothesis["pinned"];
        // The flag may arrive as a boolean or as a number: true and any nonzero number pin, every
        // other value unpins.
        repo.db().execute("UPDATE hypotheses SET pinned = ? WHERE id = ?",
                          {pinned == true || (pinned.is_number() && pinned != 0)});
      }
      repo.db().execute(
          "UPDATE hypotheses SET status = ?, closed_reason = ?, updated_at = ?, device_id = ? WHERE id = ?",
          {status, textOrNull(hypothesis, "closed_reason"), stamp.updated_at, stamp.device_id, id});
    });
    return id;
  }
  const std::string new_id = newId();
  const std::string details = trim(text(hypothesis, "details"));
  // A missing flag reads as 0 and a null one fails both tests below, so either way the new row is
  // unpinned.
  const Json& pinned = hypothesis.value("pinned", Json(0));
  repo.db().transaction([&] {
    repo.db().execute(
        "INSERT INTO hypotheses (id, title, status, author, basis, closed_reason, updated_at, device_id, profile_id, "
        "details, pinned) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {new_id, trim(text(hypothesis, "title")), status,
         text(hypothesis, "author").empty() ? "ai" : text(hypothesis, "author"), textOrNull(hypothesis, "basis"),
         textOrNull(hypothesis, "closed_reason"), stamp.updated_at, stamp.device_id, repo.profileId(),
         details.empty() ? Json() : Json(details), pinned == true || (pinned.is_number() && pinned != 0)});
    // Runs in the same transaction as the insert, so the row and what markTest does to it are
    // committed as one.
    repo.markTest("hypotheses", new_id);
  });
  return new_id;
}

// Changes the flag without touching status or closed_reason, which saveHypothesis would overwrite.
// The fresh updated_at also moves the row to the front of its pin and status group in the list.
void pinHypothesis(Repository& repo, std::string_view id, bool pinned) {
  const Stamp stamp = repo.sync();
  repo.db().execute("UPDATE hypotheses SET pinned = ?, updated_at = ?, device_id = ? WHERE id = ?",
                    {pinned, stamp.updated_at, stamp.device_id, id});
}

}  // namespace velun
