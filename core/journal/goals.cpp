/*
 * Keeps goals in their table and reads the journal values they count. goalFromRow and saveGoal map
 * between a Goal and its row, and both the list query and the write are built from kColumns.
 * listGoals is the common way to read goals, and findGoal searches its result. goalPoints finds
 * the goal's type and field, lets SQLite pick out the numbers and returns them in time order,
 * which the progress calculation relies on. Listing and point reading stay within the repository's
 * profile.
 */
#include "core/journal/goals.hpp"

#include <cmath>

#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/column_reader.hpp"

namespace velun {
namespace {

// The order is a contract with `values` in saveGoal, which is matched by position, and `id` must
// stay first because the update skips index 0. A new column needs a place in both, and in
// goalFromRow to be read back.
constexpr const char* kColumns =
    "id, profile_id, parent_id, title, kind, type_code, field, item, op, target, start_value, start_at, due_at, "
    "status, note, created_by, reported_at, reported_mark, delta, days, sort, is_test, created_at";

// Text, null and numbers that are not finite all come back as no value.
std::optional<double> numberAt(const Row& row, const char* key) {
  const Json& value = memberOf(row, key);
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// Empty text goes to the database as null: an unset parent or due is no text at all.
Json textOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

template <typename T>
Json numberOrNull(const std::optional<T>& number) {
  return number ? Json(*number) : Json();
}

}  // namespace

std::string goalStatusLabel(std::string_view status) {
  if (status == "proposed") return "предложена";
  if (status == "active") return "идёт";
  if (status == "achieved") return "достигнута";
  if (status == "failed") return "не вышла";
  if (status == "dropped") return "снята";
  return std::string(status);
}

Goal goalFromRow(const Row& row) {
  Goal goal;
  goal.id = textOf(row, "id");
  goal.profileId = textOf(row, "profile_id");
  goal.parentId = textOf(row, "parent_id");
  goal.title = textOf(row, "title");
  goal.kind = textOf(row, "kind");
  goal.typeCode = textOf(row, "type_code");
  goal.field = textOf(row, "field");
  goal.item = textOf(row, "item");
  goal.op = textOf(row, "op");
  // A missing target becomes 0, while a missing start or delta stays unset, so callers can tell
  // "none" from zero.
  goal.target = numberAt(row, "target").value_or(0);
  goal.startValue = numberAt(row, "start_value");
  goal.startAt = textOf(row, "start_at");
  goal.dueAt = textOf(row, "due_at");
  goal.status = textOf(row, "status");
  goal.note = textOf(row, "note");
  goal.createdBy = textOf(row, "created_by");
  goal.reportedAt = textOf(row, "reported_at");
  goal.reportedMark = textOf(row, "reported_mark");
  goal.delta = numberAt(row, "delta");
  if (const auto days = numberAt(row, "days")) goal.days = std::llround(*days);
  goal.sort = std::llround(numberAt(row, "sort").value_or(0));
  goal.isTest = flagOf(row, "is_test");
  goal.createdAt = textOf(row, "created_at");
  goal.deleted = flagOf(row, "deleted");
  return goal;
}

// Keys are the column names; unset texts and numbers go out as null rather than as "" or 0. The
// deletion flag is not included.
Json goalToJson(const Goal& goal) {
  return {{"id", goal.id},
          {"profile_id", goal.profileId},
          {"parent_id", textOrNull(goal.parentId)},
          {"title", goal.title},
          {"kind", goal.kind},
          {"type_code", goal.typeCode},
          {"field", textOrNull(goal.field)},
          {"item", textOrNull(goal.item)},
          {"op", textOrNull(goal.op)},
          {"target", goal.target},
          {"start_value", numberOrNull(goal.startValue)},
          {"start_at", textOrNull(goal.startAt)},
          {"due_at", textOrNull(goal.dueAt)},
          {"status", goal.status},
          {"note", textOrNull(goal.note)},
          {"created_by", textOrNull(goal.createdBy)},
          {"reported_at", textOrNull(goal.reportedAt)},
          {"reported_mark", textOrNull(goal.reportedMark)},
          {"delta", numberOrNull(goal.delta)},
          {"days", numberOrNull(goal.days)},
          {"sort", goal.sort},
          {"is_test", goal.isTest},
          {"created_at", textOrNull(goal.createdAt)}};
}

std::vector<Goal> listGoals(const Repository& repo, bool all) {
  // The first sort key is 0 for goals without a parent and 1 for subgoals, which puts the former
  // first; rowid settles equal times, so the order stays the same between calls.
  const std::string sql = std::string("SELECT ") + kColumns +
                          " FROM goals WHERE profile_id = ? AND deleted = 0" +
                          (all ? "" : " AND status IN ('proposed', 'active')") + (repo.testMode() ? "" : " AND is_test = 0") +
                          " ORDER BY (parent_id IS NOT NULL AND parent_id != ''), sort, created_at, rowid";
  std::vector<Goal> goals;
  for (const Row& row : repo.db().select(sql, {repo.profileId()})) goals.push_back(goalFromRow(row));
  return goals;
}

void saveGoal(Repository& repo, Goal& goal) {
  // The id and profile are set in the caller's goal, so saving the same object again updates the
  // row instead of adding another.
  if (goal.id.empty()) goal.id = newId();
  if (goal.profileId.empty()) goal.profileId = repo.profileId();
  // No NaN or infinity reaches the table: a number that is not finite is no number.
  const auto finite = [](std::optional<double> value) {
    return value && std::isfinite(*value) ? value : std::nullopt;
  };
  // One value for each name in kColumns, in the same order.
  const Json values = {goal.id,
                       goal.profileId,
                       textOrNull(goal.parentId),
                       goal.title,
                       goal.kind,
                       goal.typeCode,
                       textOrNull(goal.field),
                       textOrNull(goal.item),
                       textOrNull(goal.op),
                       std::isfinite(goal.target) ? goal.target : 0.0,
                       numberOrNull(finite(goal.startValue)),
                       textOrNull(goal.startAt),
                       textOrNull(goal.dueAt),
                       goal.status,
                       textOrNull(goal.note),
                       textOrNull(goal.createdBy),
                       textOrNull(goal.reportedAt),
                       textOrNull(goal.reportedMark),
                       numberOrNull(finite(goal.delta)),
                       numberOrNull(goal.days),
                       goal.sort,
                       goal.isTest ? 1 : 0,
                       textOrNull(goal.createdAt)};
  // One stamp serves both the update and the insert.
  const Stamp stamp = repo.sync();
  repo.db().transaction([&] {
    // An update, else an insert: an upsert would let its own conflict rule override the capture
    // triggers' "OR IGNORE" and fail on the outbox row a second save leaves.
    Json params = Json::array();
    std::string sets;
    const std::vector<std::string> columns = splitList(kColumns);
    // Starts at 1 because the id is not set but looked up; it is pushed last, to match the "WHERE
    // id = ?" at the end of the statement.
    for (size_t i = 1; i < columns.size(); ++i) {
      sets += columns[i] + " = ?, ";
      params.push_back(values[i]);
    }
    params.push_back(goal.deleted ? 1 : 0);
    params.push_back(stamp.updated_at);
    params.push_back(stamp.device_id);
    params.push_back(goal.id);
    // A count above zero means the row was there; zero means the goal is new and goes on to the
    // insert.
    if (repo.db().execute("UPDATE goals SET " + sets + "deleted = ?, updated_at = ?, device_id = ? WHERE id = ?", params) > 0) {
      return;
    }
    Json row = values;
    // These three follow the order of the names added after kColumns in the insert.
    row.push_back(goal.deleted ? 1 : 0);
    row.push_back(stamp.updated_at);
    row.push_back(stamp.device_id);
    std::string marks;
    // Placeholders are counted from the row itself: 23 columns and 3 extras give 26 marks.
    for (size_t i = 0; i < row.size(); ++i) marks += i ? ", ?" : "?";
    repo.db().execute(std::string("INSERT INTO goals (") + kColumns + ", deleted, updated_at, device_id) VALUES (" + marks + ")",
                      row);
  });
}

std::optional<Goal> findGoal(const Repository& repo, std::string_view id_or_title) {
  const std::string wanted = trim(id_or_title);
  if (wanted.empty()) return std::nullopt;
  // Finished and dropped goals can be named too, not just the proposed and active ones.
  const std::vector<Goal> goals = listGoals(repo, true);
  if (isIdPrefix(wanted)) {
    // Only the typed prefix is lowered, so the match relies on stored ids being in lower case.
    const std::string prefix = toLowerText(wanted);
    const Goal* found = nullptr;
    int matches = 0;
    for (const Goal& goal : goals) {
      if (goal.id.rfind(prefix, 0) == 0) {
        found = &goal;
        ++matches;
      }
    }
    // No match or several fall through to the title, so a goal whose title looks like an id prefix
    // can still be found.
    if (matches == 1) return *found;
  }
  const std::string title = toLowerText(wanted);
  // When titles repeat, the first in list order wins, so a top-level goal comes before a subgoal.
  for (const Goal& goal : goals) {
    if (toLowerText(goal.title) == title) return goal;
  }
  return std::nullopt;
}

GoalPoints goalPoints(const Repository& repo, const Goal& goal, std::string_view since) {
  GoalPoints out;
  out.typeCode = goal.typeCode;
  const auto type = repo.db().selectOne(
      "SELECT id, main_field FROM types WHERE profile_id = ? AND code = ? AND status = 'active' AND deleted = 0",
      {repo.profileId(), goal.typeCode});
  // An unknown or inactive type gives no points, with only the type code filled in.
  if (!type) return out;
  const std::string main = textOf(*type, "main_field");
  out.field = goal.field.empty() ? main : goal.field;
  // The main field's number has its own column; any other field is taken out of the record's JSON.
  // Naming the main field in the goal works the same as leaving it empty.
  const bool from_value = out.field == main;
  const bool by_item = !trim(goal.item).empty();
  const std::string item = toLowerText(trim(goal.item));

  // The field's number is read by SQLite from the stored data: no record's JSON is parsed here.
  Json params = Json::array();
  std::string sql = "SELECT e.at, ";
  if (from_value) {
    sql += "e.value";
  } else {
    // A quoted label cannot hold a quote in SQLite's paths; no field of ours is named so.
    if (out.field.find('"') != std::string::npos) return out;
    sql += "json_extract(e.data, ?)";
    // Pushed before the other parameters because its placeholder stands in the SELECT list, ahead
    // of those in WHERE.
    params.push_back("$.\"" + out.field + "\"");
  }
  // The columns are read by position below: 0 is the time, 1 the number, and 2 the item's name,
  // which is selected only when the goal names an item.
  sql += by_item ? ", i.name FROM cur_events e LEFT JOIN items i ON i.id = e.item_id" : " FROM cur_events e";
  // Stored times carry their own offsets: a text floor lets the (type, time) index find the records;
  // the instants are then compared exactly.
  const std::string from = since.empty() ? std::string("1970-01-01T00:00:00Z") : std::string(since);
  // Text order alone would lose records: 22:00+01:00 is the same instant as the next day's
  // midnight at +03:00, yet sorts before it.
  const auto from_instant = parseIsoTime(from);
  sql += " WHERE e.type_id = ? AND e.at >= ? AND julianday(e.at) >= julianday(?)";
  params.push_back(textOf(*type, "id"));
  // If `since` cannot be parsed, the floor is empty text, which sorts before any stored time, and
  // only the julianday comparison limits the records.
  params.push_back(from_instant ? textFloor(*from_instant) : std::string());
  params.push_back(from);
  if (!repo.testMode()) sql += " AND e.is_test = 0";
  sql += " ORDER BY julianday(e.at)";
  repo.db().eachRow(sql, params, [&](const ColumnReader& row) {
    const auto v = row.number(1);
    if (!v || !std::isfinite(*v)) return;
    // Compared here rather than in the query, with both names passed through toLowerText.
    if (by_item && toLowerText(row.text(2)) != item) return;
    const std::string_view at = row.text(0);
    const auto instant = parseIsoTime(at);
    // A point needs its instant for the weekly window, so a time that cannot be parsed drops the
    // record.
    if (!instant) return;
    out.points.push_back({std::string(at), *instant, *v});
  });
  return out;
}

}  // namespace velun
