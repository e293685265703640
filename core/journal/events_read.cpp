/*
 * Reads current events joined with their type and item names. The functions that return rows pass
 * them through parsedEvent, which decodes the JSON columns, while eachEvent hands the columns to
 * its callback as the query yields them. Reads by period are limited to the repository's profile
 * and share one condition builder, whose parameters must be bound in the order of its
 * placeholders.
 */
#include "core/journal/events_read.hpp"

#include "core/common/ids.hpp"
#include "core/common/json_read.hpp"

namespace velun {
namespace {

// Current versions with their type and item, for the names a reader shows next to them.
constexpr const char* kCurrentJoined = "FROM cur_events e JOIN types t ON t.id = e.type_id LEFT JOIN items i ON i.id = e.item_id ";
// The item is joined with LEFT JOIN, so a record without one is kept and its item_name is null.
std::string currentWithNames() { return std::string("SELECT e.*, t.name AS type_name, i.name AS item_name ") + kCurrentJoined; }

std::string inPeriod(const Repository& repo, std::string_view from, std::string_view to, bool with_test, Json& params) {
  // Replaces whatever params held. The profile goes first and atRange then appends the two bounds,
  // matching the order of the question marks in the text below.
  params = Json::array({repo.profileId()});
  const std::string range = atRange("e.at", from, to, params);
  // Sorting by julianday compares moments rather than text, so times written with different
  // offsets still come in order.
  return "WHERE +e.profile_id = ? AND " + range + (with_test ? "" : " AND e.is_test = 0") + " ORDER BY julianday(e.at)";
}

Json parsed(const Json& text, Json fallback) {
  // Anything but text gives the fallback, as does text that can't be parsed.
  return text.is_string() ? parseJsonOr(text.get<std::string>(), std::move(fallback)) : fallback;
}

Rows parsedAll(Rows rows) {
  for (Row& row : rows) row = parsedEvent(std::move(row));
  return rows;
}

}  // namespace

// Expects the columns as stored text. Running it on an event that is already parsed would replace
// its data and assumed values with empty ones, since they are no longer strings.
Row parsedEvent(Row event) {
  event["data"] = parsed(event.value("data", Json()), Json::object());
  event["assumed"] = parsed(event.value("assumed", Json()), Json::array());
  return event;
}

// Callers write the program's condition as `+profile_id`: without the plus the planner may start from
// the program's types and read every record of each of them instead of the period's.
std::string atRange(std::string_view column, std::string_view from, std::string_view to, Json& params) {
  // The column name becomes part of the SQL and the bounds are bound as parameters. The end is
  // excluded, so an event at midnight between two adjoining days belongs only to the later one.
  const std::string col(column);
  params.push_back(from);
  params.push_back(to);
  return "julianday(" + col + ") >= julianday(?) AND julianday(" + col + ") < julianday(?)";
}

Rows listEvents(const Repository& repo, std::string_view from, std::string_view to, bool with_test) {
  Json params;
  const std::string where = inPeriod(repo, from, to, with_test, params);
  return parsedAll(repo.db().select(currentWithNames() + where, params));
}

void eachEvent(const Repository& repo, std::string_view columns, std::string_view from, std::string_view to,
               bool with_test, const std::function<void(const ColumnReader&)>& each) {
  Json params;
  const std::string where = inPeriod(repo, from, to, with_test, params);
  // The columns text may use the aliases e, t and i from the join.
  repo.db().eachRow("SELECT " + std::string(columns) + " " + kCurrentJoined + where, params, each);
}

long long countTestEvents(const Repository& repo, std::string_view from, std::string_view to) {
  // Reads the view without the join, so its columns carry no alias here.
  Json params = Json::array({repo.profileId()});
  const std::string range = atRange("at", from, to, params);
  return repo.db()
      .scalar("SELECT count(*) FROM cur_events WHERE +profile_id = ? AND is_test = 1 AND " + range, params)
      .get<long long>();
}

std::optional<Row> findEventByPrefix(const Repository& repo, std::string_view prefix) {
  auto row = repo.findByPrefix("cur_events", prefix);
  if (!row) return std::nullopt;
  // The prefix lookup gives a plain row, so the full id is used for a second read that adds the
  // names.
  auto named = repo.db().selectOne(currentWithNames() + "WHERE e.id = ?", {(*row)["id"]});
  return named ? std::optional<Row>(parsedEvent(std::move(*named))) : std::nullopt;
}

// Selects by message alone, with no filter on profile or test mode; rowid settles the order of
// events at the same moment.
Rows eventsByMessage(const Repository& repo, std::string_view message_id) {
  return parsedAll(repo.db().select(
      currentWithNames() + "WHERE e.message_id = ? ORDER BY julianday(e.at), e.rowid", {message_id}));
}

Rows eventsByMessages(const Repository& repo, const std::vector<std::string>& message_ids) {
  // Without ids there is nothing to ask for, so the query is skipped.
  if (message_ids.empty()) return {};
  std::string marks;
  Json params = Json::array();
  for (const auto& id : message_ids) {
    // One placeholder per id: three ids give "?, ?, ?", and params holds them in the same order.
    marks += marks.empty() ? "?" : ", ?";
    params.push_back(id);
  }
  return parsedAll(repo.db().select(
      currentWithNames() + "WHERE e.message_id IN (" + marks + ") ORDER BY julianday(e.at), e.rowid",
      params));
}

// Like the reads by message, this includes test events.
Rows eventsByAttachment(const Repository& repo, std::string_view attachment_id) {
  return parsedAll(repo.db().select(
      currentWithNames() + "WHERE e.attachment_id = ? ORDER BY julianday(e.at), e.rowid", {attachment_id}));
}

}  // namespace velun
