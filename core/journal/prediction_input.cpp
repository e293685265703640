/*
 * Turns loosely written predictions into checked rows and records past ones together with their
 * outcome. The reader resolves codes, id prefixes and times into stored values and reports the
 * first problem as text instead of writing anything. The batch import runs each entry through that
 * reader, adds the time it was made and its source, then hands it to the single import, which
 * finds the measurement, judges it against the corridor and inserts the row.
 */
#include "core/journal/prediction_input.hpp"

#include <cmath>

#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/event_time.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/hypotheses.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

using std::chrono::minutes;

Json given(const Json& input, const char* key) { return input.contains(key) ? input[key] : Json(); }

// Anything that is not a string reads as '', so missing, null and numeric values all take the same
// "not given" path in the callers.
std::string text(const Json& value) { return value.is_string() ? trim(value.get<std::string>()) : std::string(); }

double round2(double value) { return std::round(value * 100) / 100; }

}  // namespace

// `now` fixes the calendar day for a target given as a bare time of day. On failure the prediction
// is null and the error holds the message; on success the error is empty, which is what callers
// test.
PredictionInput readPredictionInput(const Repository& repo, const Json& input, TimePoint now) {
  const std::string code = text(given(input, "type"));
  const Json type_id =
      repo.db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = ? AND deleted = 0", {repo.profileId(), code});
  if (!type_id.is_string()) return {nullptr, "Типа «" + code + "» в программе нет."};
  auto low = parseNumber(given(input, "low"));
  auto high = parseNumber(given(input, "high"));
  // Equal bounds pass, so a corridor may be a single value.
  if (!low || !high || *low > *high) return {nullptr, "Нужен коридор low ≤ high."};
  Json center = nullptr;
  // The center is optional, but once given it must be a number within the corridor, bounds
  // included: for 5 to 7, 7 is accepted and 7.2 refused.
  if (!isEmptyInput(given(input, "center"))) {
    auto value = parseNumber(given(input, "center"));
    if (!value || *value < *low || *value > *high) return {nullptr, "Центр — число внутри коридора."};
    center = *value;
  }
  const std::string criteria = text(given(input, "criteria"));
  if (criteria.empty()) return {nullptr, "Нужны критерии — что будет значить результат, заявленные до замера."};

  Json target = nullptr;
  const std::string target_text = text(given(input, "target"));
  if (!target_text.empty()) {
    // A time of day is tried before a full timestamp. With `now` on 5 March, "14:30" becomes 5
    // March 14:30 local time; text that fits neither form is refused rather than dropped.
    if (auto clock = parseTimeOfDay(target_text)) {
      target = localIsoTime(localTimeOnDay(now, clock->first, clock->second));
    } else if (auto parsed = parseIsoTime(target_text)) {
      target = localIsoTime(*parsed);
    } else {
      return {nullptr, "Не понял момент «" + target_text + "»."};
    }
  }
  Json hypothesis_id = nullptr;
  const std::string hypothesis = text(given(input, "hypothesis"));
  if (!hypothesis.empty()) {
    auto found = findHypothesisByPrefix(repo, hypothesis);
    if (!found) return {nullptr, "Версии [" + hypothesis + "] нет."};
    hypothesis_id = (*found)["id"];
  }
  Json about = Json::array();
  for (const Json& prefix : given(input, "about").is_array() ? given(input, "about") : Json::array()) {
    // One unresolved prefix rejects the whole prediction, so the stored list holds only full ids
    // of records that were found.
    auto event = findEventByPrefix(repo, text(prefix));
    if (!event) return {nullptr, "about: записи [" + text(prefix) + "] нет."};
    about.push_back((*event)["id"]);
  }
  return {Json{{"type_id", type_id},
               {"low", *low},
               {"high", *high},
               {"center", center},
               {"criteria", criteria},
               {"target_at", target},
               {"hypothesis_id", hypothesis_id},
               {"about_events", about.empty() ? Json() : about},
               {"assumptions", given(input, "assumptions")},
               {"model", given(input, "model")},
               {"message_id", given(input, "message_id")}},
          ""};
}

// Expects resolved ids and times, as the reader yields them, and returns either an `error` or the
// new id with its verdict. The outcome is settled before the insert, so a refused prediction
// leaves no row.
Json importPrediction(Repository& repo, const Json& input) {
  const std::string type_id = text(given(input, "type_id"));
  auto made_at = parseIsoTime(text(given(input, "made_at")));
  if (!made_at) return {{"error", "нет времени прогноза"}};
  std::optional<TimePoint> target;
  // A missing or unreadable target leaves this empty, and then neither the 30-minute nor the
  // 45-minute rule below applies.
  if (auto parsed = parseIsoTime(text(given(input, "target_at")))) target = parsed;

  std::optional<Row> outcome;
  const std::string outcome_id = text(given(input, "outcome_event_id"));
  if (!outcome_id.empty()) {
    outcome = repo.db().selectOne("SELECT * FROM cur_events WHERE id = ?", {outcome_id});
    if (!outcome) return {{"error", "записи-исхода нет"}};
    if ((*outcome)["type_id"] != type_id) return {{"error", "запись-исход другого типа"}};
    auto at = parseIsoTime(text((*outcome)["at"]));
    // The named outcome must be strictly later than the prediction; a record at the same instant
    // is refused too.
    if (!at || *at <= *made_at) return {{"error", "исход раньше прогноза — прогноз ставится до замера"}};
  } else {
    // With no outcome named, candidates come earliest first and only from records whose test flag
    // matches the current mode, so test readings never settle a real prediction or the reverse.
    for (Row& candidate : repo.db().select(
             "SELECT * FROM cur_events WHERE type_id = ? AND value IS NOT NULL AND is_test = ? "
             "AND julianday(at) > julianday(?) ORDER BY julianday(at), rowid",
             {type_id, repo.testMode() ? 1 : 0, localIsoTime(*made_at)})) {
      auto at = parseIsoTime(text(candidate["at"]));
      // Readings more than 30 minutes ahead of the target are too early to judge it. For a target
      // of 14:00, 13:20 is passed over and 13:30 is taken; the first one not skipped wins, however
      // late it is.
      if (target && at && *at < *target - minutes(30)) continue;
      outcome = std::move(candidate);
      break;
    }
    if (!outcome) {
      return {{"error",
               "замера после прогноза в журнале нет — сначала импортируй замер (record_events + import_source), потом "
               "прогноз"}};
    }
  }
  if (!(*outcome)["value"].is_number()) return {{"error", "у записи-исхода нет числа"}};
  const double value = (*outcome)["value"];
  const auto outcome_at = *parseIsoTime(text((*outcome)["at"]));
  const double low = parseNumber(given(input, "low")).value_or(-INFINITY);
  const double high = parseNumber(given(input, "high")).value_or(INFINITY);
  Json result, miss_by;
  // Lateness is judged for named and found outcomes alike. For a target of 14:00, 14:45 still
  // counts and anything later gives "expired", with `miss_by` left null because the corridor was
  // not tested.
  if (target && outcome_at > *target + minutes(45)) {
    result = "expired";
  } else {
    result = value >= low && value <= high ? "hit" : "miss";
    // The sign tells the side of the miss: for a corridor of 5 to 7, 4.5 gives -0.5 and 7.8 gives
    // 0.8, while a hit gives 0.
    miss_by = value < low ? round2(value - low) : value > high ? round2(value - high) : 0.0;
  }
  checkStoredRow("predictions", input);
  const std::string id = newId();
  const Stamp stamp = repo.sync();
  // The insert and the test mark go in one transaction, so a test prediction cannot be left stored
  // as a real one.
  repo.db().transaction([&] {
    repo.db().execute(
        "INSERT INTO predictions (id, hypothesis_id, model, type_id, target_at, low, high, criteria, assumptions, made_at, "
        "message_id, outcome_event_id, result, miss_by, updated_at, device_id, center, origin, quote) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'import', ?)",
        {id, given(input, "hypothesis_id"), given(input, "model"), type_id, given(input, "target_at"),
         given(input, "low"), given(input, "high"), given(input, "criteria"), given(input, "assumptions"),
         given(input, "made_at"), given(input, "message_id"), (*outcome)["id"], result, miss_by, stamp.updated_at,
         stamp.device_id, given(input, "center"), given(input, "quote")});
    repo.markTest("predictions", id);
  });
  return {{"id", id}, {"result", result}, {"miss_by", miss_by}, {"outcome_event_id", (*outcome)["id"]}};
}

// A refused entry puts its error at its own place and the loop goes on, so `results` lines up with
// `predictions` by index, and `imported` counts just the entries without an error.
Json importPredictions(Repository& repo, const Json& predictions, const std::string& source) {
  Json results = Json::array();
  int imported = 0;
  for (const Json& entry : predictions) {
    if (!entry.is_object()) {
      results.push_back({{"error", "прогноз — объект"}});
      continue;
    }
    const auto made_at = parseIsoTime(text(given(entry, "made_at")));
    if (!made_at) {
      results.push_back({{"error", "нет времени прогноза"}});
      continue;
    }
    // A bare time of day as the target means that day of the prediction, not today.
    PredictionInput input = readPredictionInput(repo, entry, *made_at);
    if (!input.error.empty()) {
      results.push_back({{"error", input.error}});
      continue;
    }
    // The reader does not return the time the prediction was made, and importPrediction refuses a
    // row without it.
    input.prediction["made_at"] = localIsoTime(*made_at);
    input.prediction["quote"] = source;
    if (const std::string outcome = text(given(entry, "outcome")); !outcome.empty()) {
      const auto event = findEventByPrefix(repo, outcome);
      // When the prefix finds nothing, the raw text is passed on as an id. That keeps
      // importPrediction on its named-outcome path, where an unknown id is an error, instead of
      // letting it pick some other reading.
      input.prediction["outcome_event_id"] = event ? (*event)["id"] : Json(outcome);
    }
    Json result = importPrediction(repo, input.prediction);
    if (!result.contains("error")) ++imported;
    results.push_back(std::move(result));
  }
  return {{"imported", imported}, {"results", std::move(results)}};
}

}  // namespace velun
