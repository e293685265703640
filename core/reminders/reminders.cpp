/*
 * Keeps reminders as database rows and moves them between pending, fired, done and cancelled.
 * Acknowledging, snoozing, cancelling and closing all go through writeReminder, which puts a fresh
 * stamp on the row. A daily row stays pending when acknowledged, and `fired_at` against `ack_at`
 * tells whether its last ring was seen; a one-time row ends as done. Once installReminderHooks has
 * run, the insert hook passes a new record to closeRemindersByEvent, which matches it with what
 * reminders expect and reports those closed through repo.autoClosed().
 */
#include "core/reminders/reminders.hpp"

#include <algorithm>
#include <chrono>

#include "core/common/ids.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// Hours and minutes of a time's local clock.
std::pair<int, int> clockOf(TimePoint at) {
  // Relies on two-digit fields split by one character: "07:45" gives 7 and 45.
  const std::string clock = clockTime(at);
  return {std::stoi(clock.substr(0, 2)), std::stoi(clock.substr(3, 2))};
}

// `at` is later than `than` by their instants; a missing or unreadable time is never later.
bool laterThan(const std::string& at, const std::string& than) {
  // The sorts below call this with the arguments swapped, so rows with an unreadable time come
  // first and two such rows count as equal, which keeps the ordering valid for stable_sort.
  const auto a = parseIsoTime(at);
  const auto b = parseIsoTime(than);
  return a && (!b || *a > *b);
}

// A column missing from `changes` stays as it is, while a JSON null clears it. Column names come
// from the fixed list, never from the keys of `changes`, and placeholders are added in the same
// order as their values: {"ack_at": t} binds t, updated_at, device_id and id. Empty changes still
// renew the stamp.
void writeReminder(Repository& repo, std::string_view id, const Json& changes) {
  std::string sets;
  Json params = Json::array();
  for (const char* column : {"status", "at", "fired_at", "ack_at", "expects_met"}) {
    if (!changes.contains(column)) continue;
    sets += std::string(column) + " = ?, ";
    params.push_back(changes[column]);
  }
  const Stamp stamp = repo.sync();
  params.push_back(stamp.updated_at);
  params.push_back(stamp.device_id);
  params.push_back(id);
  repo.db().execute("UPDATE reminders SET " + sets + "updated_at = ?, device_id = ? WHERE id = ?", params);
}

// Whether the record (type code, item name) answers one expectation "code" or "code:item".
bool answers(const std::string& expectation, const std::string& code, const std::string& item_name) {
  // The code must be equal, but the item only has to contain the wanted text: "med:met" accepts an
  // item "Metformin 500" if normalizing evens out the case. Without a colon substr takes the whole
  // string, and "med:" with nothing after it accepts every item.
  const size_t colon = expectation.find(':');
  if (trim(std::string_view(expectation).substr(0, colon)) != code) return false;
  if (colon == std::string::npos) return true;
  const std::string wanted = normalizeText(std::string_view(expectation).substr(colon + 1));
  return wanted.empty() || normalizeText(item_name).find(wanted) != std::string::npos;
}

// The occurrences of a reminder a record at `record` could belong to.
std::vector<TimePoint> occurrencesFor(const Row& reminder, TimePoint record, TimePoint now) {
  // A daily reminder is tried on the record's own day and the day before, because the window may
  // cross midnight: for a 23:50 reminder, a record at 00:10 belongs to the occurrence 20 minutes
  // earlier, not to the one still ahead that day.
  const auto at = parseIsoTime(textOf(reminder, "at"));
  if (!at) return {};
  if (textOf(reminder, "repeat") != "daily") return {*at};
  const auto [hour, minute] = clockOf(*at);
  std::vector<TimePoint> found;
  for (const TimePoint occurrence : {localTimeOnDay(record, hour, minute), localTimeOnDay(record, hour, minute) - hours(24)}) {
    // A record entered for an earlier day neither meets nor acknowledges today's occurrence.
    if (occurrence >= now - hours(24)) found.push_back(occurrence);
  }
  return found;
}

}  // namespace

std::string addReminder(Repository& repo, const NewReminder& reminder) {
  const std::string id = newId();
  const Stamp stamp = repo.sync();
  const std::string expects = trim(reminder.expects);
  // The row and its test mark commit together, so a failure while marking leaves no unmarked row
  // behind.
  repo.db().transaction([&] {
    repo.db().execute(
        "INSERT INTO reminders (id, profile_id, at, text, repeat, status, message_id, created_by, expects, updated_at, "
        "device_id) VALUES (?, ?, ?, ?, ?, 'pending', ?, ?, ?, ?, ?)",
        {id, repo.profileId(), reminder.at, trim(reminder.text), reminder.repeat == "daily" ? "daily" : "none",
         reminder.messageId, reminder.createdBy, expects.empty() ? Json() : Json(expects), stamp.updated_at,
         stamp.device_id});
    repo.markTest("reminders", id);
  });
  return id;
}

// Sorted here and not in SQL because text order misleads across offsets: 09:00+03:00 is 06:00 UTC
// and precedes 08:00+01:00, which is 07:00 UTC.
Rows listReminders(const Repository& repo, std::string_view status, bool all_programs) {
  Rows rows = all_programs ? repo.db().select("SELECT * FROM reminders WHERE deleted = 0 AND status = ?", {status})
                           : repo.db().select("SELECT * FROM reminders WHERE deleted = 0 AND status = ? AND profile_id = ?",
                                              {status, repo.profileId()});
  // By instant: stored times carry their own offsets.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return laterThan(textOf(b, "at"), textOf(a, "at")); });
  return rows;
}

// `expects_met` is left out on purpose of the accepted columns: that progress is written by
// closeRemindersByEvent.
void setReminder(Repository& repo, std::string_view id, const Json& changes) {
  Json kept = Json::object();
  for (const char* column : {"status", "at", "fired_at", "ack_at"}) {
    if (changes.is_object() && changes.contains(column)) kept[column] = changes[column];
  }
  writeReminder(repo, id, kept);
}

// A daily reminder that rang at 08:00 and was acknowledged at 08:05 is not missed; the next day's
// ring moves `fired_at` past `ack_at` and makes it missed again.
bool isMissed(const Row& reminder) {
  if (textOf(reminder, "status") == "fired") return true;
  const std::string fired = textOf(reminder, "fired_at");
  if (fired.empty()) return false;
  const std::string acked = textOf(reminder, "ack_at");
  return acked.empty() || laterThan(fired, acked);
}

Rows listBellReminders(const Repository& repo) {
  Rows rows = repo.db().select(
      "SELECT * FROM reminders WHERE deleted = 0 AND status IN ('pending', 'fired') AND profile_id = ?", {repo.profileId()});
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return laterThan(textOf(b, "at"), textOf(a, "at")); });
  for (Row& row : rows) row["missed"] = isMissed(row);
  return rows;
}

// A daily row keeps its status and `at`, so its next occurrence still rings. An unknown id is
// ignored.
void ackReminder(Repository& repo, std::string_view id) {
  const auto row = getReminder(repo, id);
  if (!row) return;
  const std::string now = repo.nowIso();
  if (textOf(*row, "repeat") == "daily") writeReminder(repo, id, {{"ack_at", now}});
  else writeReminder(repo, id, {{"status", "done"}, {"ack_at", now}});
}

void snoozeReminder(Repository& repo, std::string_view id, int minutes_later) {
  const auto row = getReminder(repo, id);
  if (!row) return;
  const std::string now = repo.nowIso();
  const std::string later = localIsoTime(repo.now() + minutes(minutes_later));
  // The acknowledgement and the copy succeed or fail together. The copy carries no `expects`, so a
  // record cannot close it, and the daily row keeps its own clock time.
  repo.db().transaction([&] {
    if (textOf(*row, "repeat") == "daily") {
      writeReminder(repo, id, {{"ack_at", now}});
      addReminder(repo, {.at = later, .text = textOf(*row, "text"), .repeat = "none", .createdBy = "user"});
    } else {
      // `ack_at` is set as well, so the earlier ring no longer counts as missed while the row
      // waits again.
      writeReminder(repo, id, {{"status", "pending"}, {"at", later}, {"ack_at", now}});
    }
  });
}

void cancelReminder(Repository& repo, std::string_view id) {
  writeReminder(repo, id, {{"status", "cancelled"}, {"ack_at", repo.nowIso()}});
}

// Deleted rows are returned too; the schedule's tick checks that flag itself.
std::optional<Row> getReminder(const Repository& repo, std::string_view id) {
  return repo.db().selectOne("SELECT * FROM reminders WHERE id = ?", {id});
}

std::optional<Row> findReminderByPrefix(const Repository& repo, std::string_view text) {
  return repo.findByPrefix("reminders", trim(text));
}

// Moves on by at least one day. From Monday 08:00 with now at Wednesday 09:00, two days on gives
// Wednesday 08:00, already past, so the loop goes to Thursday 08:00.
TimePoint nextOccurrence(TimePoint at, TimePoint now) {
  const auto [hour, minute] = clockOf(at);
  // Whole calendar days on, so the clock time holds across a change of the offset.
  int days = static_cast<int>(std::max(1L, calendarDaysBetween(at, now)));
  TimePoint next = localTimeOnDay(at, hour, minute, days);
  while (next <= now) next = localTimeOnDay(at, hour, minute, ++days);
  return next;
}

std::vector<Json> closeRemindersByEvent(Repository& repo, std::string_view event_id) {
  const auto record = repo.db().selectOne(
      "SELECT e.at, e.is_test, t.code, coalesce(i.name, '') AS item FROM events e JOIN types t ON t.id = e.type_id "
      "LEFT JOIN items i ON i.id = e.item_id WHERE e.id = ?",
      {event_id});
  if (!record) return {};
  const auto record_at = parseIsoTime(textOf(*record, "at"));
  if (!record_at) return {};
  // A test record can close test reminders only; an ordinary record is not restricted.
  const bool test_record = (*record)["is_test"] == 1;
  const std::string code = textOf(*record, "code");
  const std::string item = textOf(*record, "item");
  const TimePoint now = repo.now();

  std::vector<Json> closed;
  // Every record written asks this, so only reminders whose expectations name the record's type are read.
  const Rows candidates = repo.db().select(
      std::string("SELECT id, at, repeat, ack_at, expects, expects_met, text FROM reminders WHERE profile_id = ? "
                  "AND deleted = 0 AND status IN ('pending', 'fired') AND expects IS NOT NULL AND instr(expects, ?) > 0 "
                  // A one-time reminder only when the record can lie in its window (checked exactly below).
                  "AND (repeat = 'daily' OR julianday(at) BETWEEN julianday(?) - 2.01 / 24 AND julianday(?) + 21.0 / 1440)") +
          (test_record ? " AND is_test = 1" : ""),
      {repo.profileId(), code, (*record)["at"], (*record)["at"]});
  // The query is a coarse filter: its window is slightly wider than the exact one, and instr also
  // finds the code inside a longer word. The checks below decide.
  for (const Row& reminder : candidates) {
    const bool daily = textOf(reminder, "repeat") == "daily";
    const auto acked = parseIsoTime(textOf(reminder, "ack_at"));
    bool near = false;
    bool acknowledged = false;
    for (const TimePoint occurrence : occurrencesFor(reminder, *record_at, now)) {
      const auto distance = *record_at > occurrence ? *record_at - occurrence : occurrence - *record_at;
      // A daily row has no done state, so `ack_at` shows that this occurrence was handled. With
      // 08:00 acknowledged at 08:10, a record at 09:30 is skipped instead of counting as new
      // progress.
      if (daily && acked && *acked >= occurrence - minutes(20) && distance <= hours(3)) acknowledged = true;
      // For an 08:00 occurrence the record must lie between 07:40 and 10:00, both included.
      if (*record_at >= occurrence - minutes(20) && *record_at <= occurrence + hours(2)) near = true;
    }
    if (acknowledged || !near) continue;

    const std::vector<std::string> wanted = splitList(textOf(reminder, "expects"));
    Json met = parseJsonOr(textOf(reminder, "expects_met"), Json::array());
    if (!met.is_array()) met = Json::array();
    // What is still open: every expectation less one per entry already met.
    std::vector<std::string> open = wanted;
    // Removes one match per entry, so "glucose, glucose" with one met still waits for a second
    // record.
    for (const Json& done : met) {
      if (!done.is_string()) continue;
      const auto found = std::find(open.begin(), open.end(), done.get<std::string>());
      if (found != open.end()) open.erase(found);
    }
    // One record meets at most one expectation, the first open one in list order.
    const auto answered =
        std::find_if(open.begin(), open.end(), [&](const std::string& one) { return answers(one, code, item); });
    if (answered == open.end()) continue;
    // Stores the expectation's own text, since the next pass finds it again by exact comparison.
    met.push_back(*answered);
    const std::string id = textOf(reminder, "id");
    // `open` still holds the expectation just answered, so a size of 1 means nothing else is left.
    if (open.size() == 1) {
      const std::string at = localIsoTime(now);
      // Clearing the progress lets the next occurrence start with everything open.
      if (daily) writeReminder(repo, id, {{"expects_met", nullptr}, {"ack_at", at}});
      else writeReminder(repo, id, {{"expects_met", met.dump()}, {"status", "done"}, {"ack_at", at}});
      closed.push_back({{"id", id}, {"text", textOf(reminder, "text")}});
    } else {
      writeReminder(repo, id, {{"expects_met", met.dump()}});
    }
  }
  return closed;
}

void installReminderHooks(RepoShared& shared) {
  // Assigning replaces any hook set here before. Results go to the repository that made the
  // insert, each with the id of the record that closed it.
  shared.hooks.afterEventInsert = [](Repository& repo, const Row& event) {
    const std::string event_id = textOf(event, "id");
    for (Json& closed : closeRemindersByEvent(repo, event_id)) {
      closed["event"] = event_id;
      repo.autoClosed().push_back(std::move(closed));
    }
  };
}

}  // namespace velun
