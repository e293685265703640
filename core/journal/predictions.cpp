/*
 * Writes, lists and closes rows of the predictions table. A prediction is open while its result is
 * null; voidPrediction withdraws it, and resolvePredictions settles it when a reading arrives,
 * both touching only open rows. Listing and prefix lookup share one joined query that keeps to the
 * current program and leaves deleted rows out. Each change carries the time and device from
 * repo.sync().
 */
#include "core/journal/predictions.hpp"

#include <cmath>

#include "core/common/ids.hpp"
#include "core/common/time.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

using std::chrono::minutes;

// Turns a missing key into null, so a parameter list keeps its length and order whatever the
// caller left out.
Json orNull(const Json& object, const char* key) {
  return object.contains(key) && !object[key].is_null() ? object[key] : Json();
}

// The prediction rows joined with what a reader shows; `where` is our own fixed condition text.
std::string predictionsQuery(const std::string& where) {
  // The left joins keep predictions that have no hypothesis or no outcome yet. The first
  // placeholder is the profile id, so parameters for `where` must come after it.
  return "SELECT p.*, t.name AS type_name, t.code AS type_code, t.profile_id, h.title AS hypothesis_title, "
         "o.value AS outcome_value, o.at AS outcome_at FROM predictions p JOIN types t ON t.id = p.type_id "
         "LEFT JOIN hypotheses h ON h.id = p.hypothesis_id LEFT JOIN events o ON o.id = p.outcome_event_id "
         "WHERE p.deleted = 0 AND t.profile_id = ?" + where;
}

double round2(double value) { return std::round(value * 100) / 100; }

}  // namespace

std::string addPrediction(Repository& repo, const Json& prediction) {
  checkStoredRow("predictions", prediction);
  const std::string id = newId();
  const Stamp stamp = repo.sync();
  Json about = orNull(prediction, "about_events");
  if (about.is_array()) about = about.dump();
  repo.db().transaction([&] {
    // made_at and updated_at take the same stamp; a made_at supplied by the caller is not read.
    repo.db().execute(
        "INSERT INTO predictions (id, hypothesis_id, model, type_id, target_at, low, high, criteria, assumptions, made_at, "
        "message_id, updated_at, device_id, center, about_events) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, orNull(prediction, "hypothesis_id"), orNull(prediction, "model"), orNull(prediction, "type_id"),
         orNull(prediction, "target_at"), orNull(prediction, "low"), orNull(prediction, "high"),
         orNull(prediction, "criteria"), orNull(prediction, "assumptions"), stamp.updated_at,
         orNull(prediction, "message_id"), stamp.updated_at, stamp.device_id, orNull(prediction, "center"), about});
    // Marking happens in the same transaction as the insert, so the row is never committed without
    // it.
    repo.markTest("predictions", id);
  });
  return id;
}

Rows listPredictions(const Repository& repo, const PredictionFilter& filter) {
  std::string where;
  // An unset optional equals neither true nor false, so with no choice made both open and closed
  // predictions are listed.
  if (filter.open == true) where += " AND p.result IS NULL";
  if (filter.open == false) where += " AND p.result IS NOT NULL";
  if (!filter.withTest) where += " AND p.is_test = 0";
  // Parameters are pushed in the order their placeholders appear: profile first, then each
  // optional condition, then the limit. A new condition must add its text and its value at the
  // same point.
  Json params = Json::array({repo.profileId()});
  if (!filter.hypothesisId.empty()) {
    where += " AND p.hypothesis_id = ?";
    params.push_back(filter.hypothesisId);
  }
  if (!filter.madeFrom.empty()) {
    where += " AND julianday(p.made_at) >= julianday(?)";
    params.push_back(filter.madeFrom);
  }
  if (!filter.madeTo.empty()) {
    where += " AND julianday(p.made_at) < julianday(?)";
    params.push_back(filter.madeTo);
  }
  params.push_back(filter.limit);
  // julianday orders by instant even when the stored texts use different offsets, and rowid
  // settles ties in favour of the later insert. SQLite reads a negative LIMIT as no limit.
  return repo.db().select(predictionsQuery(where) + " ORDER BY julianday(p.made_at) DESC, p.rowid DESC LIMIT ?", params);
}

std::optional<Row> findPredictionByPrefix(const Repository& repo, std::string_view prefix) {
  auto row = repo.findByPrefix("(SELECT p.*, t.profile_id FROM predictions p JOIN types t ON t.id = p.type_id)", prefix);
  if (!row) return std::nullopt;
  // The first lookup only turns the prefix into a full id. This second query adds the joined
  // columns and applies the program and deleted conditions.
  return repo.db().selectOne(predictionsQuery(" AND p.id = ?"), {repo.profileId(), (*row)["id"]});
}

bool voidPrediction(Repository& repo, std::string_view id, const Json& note) {
  const Stamp stamp = repo.sync();
  // The `result IS NULL` condition makes a repeated call change nothing and return false. A note
  // that is not a string is stored as null.
  return repo.db().execute(
             "UPDATE predictions SET result = 'void', closed_note = ?, updated_at = ?, device_id = ? "
             "WHERE id = ? AND result IS NULL AND deleted = 0",
             {note.is_string() ? note : Json(), stamp.updated_at, stamp.device_id, id}) > 0;
}

Rows resolvePredictions(Repository& repo, const Json& record) {
  Rows closed;
  if (!record.contains("value") || !record["value"].is_number()) return closed;
  const double value = record["value"].get<double>();
  auto at = parseIsoTime(record.value("at", std::string()));
  if (!at) return closed;
  const Json& test_flag = record.value("is_test", Json(0));
  // The flag may arrive as a boolean or a number. It is reduced to 0 or 1 so that test readings
  // settle only test predictions, and real readings only real ones.
  const int is_test = test_flag == true || (test_flag.is_number() && test_flag != 0) ? 1 : 0;

  const Stamp stamp = repo.sync();
  repo.db().transaction([&] {
    // Only predictions made strictly before the reading qualify, so a value already known cannot
    // settle a later prediction.
    Rows candidates = repo.db().select(
        "SELECT * FROM predictions WHERE type_id = ? AND deleted = 0 AND result IS NULL AND is_test = ? "
        "AND julianday(made_at) < julianday(?) ORDER BY julianday(made_at), rowid",
        {record.value("type_id", std::string()), is_test, record.value("at", std::string())});
    for (Row& prediction : candidates) {
      std::optional<TimePoint> target;
      if (prediction["target_at"].is_string()) target = parseIsoTime(prediction["target_at"].get<std::string>());
      // For a target of 12:00, a reading at 11:29 leaves the prediction open, 11:30 to 12:45 is
      // judged, and anything later expires it. Without a target, the first later reading is
      // judged.
      if (target && *at < *target - minutes(30)) continue;
      Json result, miss_by, note;
      if (target && *at > *target + minutes(45)) {
        result = "expired";
        note = "замер в " + clockTime(*at) + " — позже срока " + clockTime(*target) + " больше чем на 45 мин";
      } else {
        // A missing bound becomes infinite, so a one-sided corridor such as "at most 8" is judged
        // by its other bound alone.
        const double low = prediction["low"].is_number() ? prediction["low"].get<double>() : -INFINITY;
        const double high = prediction["high"].is_number() ? prediction["high"].get<double>() : INFINITY;
        result = value >= low && value <= high ? "hit" : "miss";
        // The distance is signed and measured from the nearer bound: for 6–8, a value of 8.4 gives
        // 0.4 and 5.5 gives -0.5. Rounding removes floating-point residue.
        miss_by = value < low ? round2(value - low) : value > high ? round2(value - high) : 0.0;
      }
      // For a hit or miss the note is null, and coalesce then keeps any note already stored. An
      // expired row gets a null miss_by but still links to the reading.
      repo.db().execute(
          "UPDATE predictions SET result = ?, miss_by = ?, closed_note = coalesce(?, closed_note), outcome_event_id = ?, "
          "updated_at = ?, device_id = ? WHERE id = ?",
          {result, miss_by, note, record.value("id", Json()), stamp.updated_at, stamp.device_id, prediction["id"]});
      // The new values are copied into the row in memory so the caller gets the outcome without a
      // second query.
      prediction["result"] = result;
      prediction["miss_by"] = miss_by;
      prediction["closed_note"] = note.is_null() ? prediction["closed_note"] : note;
      prediction["outcome_event_id"] = record.value("id", Json());
      closed.push_back(std::move(prediction));
    }
  });
  return closed;
}

}  // namespace velun
