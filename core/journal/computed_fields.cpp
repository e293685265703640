/*
 * Fills a record's computed fields by multiplying one input by an optional factor chosen by
 * another. computeFields loads the formulas of the record's type in order and hands them to
 * applyFormulas, which rewrites `data` and `assumed` together so that the marks follow the values.
 * A record whose type has no formulas comes back untouched.
 */
#include "core/journal/computed_fields.hpp"

#include <algorithm>

#include "core/journal/field_values.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

bool listHas(const Json& list, const std::string& code) {
  return std::any_of(list.begin(), list.end(), [&](const Json& entry) { return entry == code; });
}

void removeFromList(Json& list, const std::string& code) {
  Json kept = Json::array();
  for (const Json& entry : list) {
    if (entry != code) kept.push_back(entry);
  }
  list = std::move(kept);
}

}  // namespace

// Results are written back into `data` as the loop goes, so a formula may use an earlier one's
// result but not a later one's. The order of `fields` is therefore part of the input.
Json applyFormulas(const Json& fields, Json record) {
  std::vector<const Json*> computed;
  for (const Json& field : fields) {
    if (parsedJsonOf(field, "formula").is_object()) computed.push_back(&field);
  }
  if (computed.empty()) return record;

  Json data = parsedJsonOf(record, "data");
  if (!data.is_object()) data = Json::object();
  Json assumed = parsedJsonOf(record, "assumed");
  if (!assumed.is_array()) assumed = Json::array();

  for (const Json* field : computed) {
    const Json formula = parsedJsonOf(*field, "formula");
    const std::string code = textOf(*field, "code");
    const std::string mul = textOf(formula, "mul");
    const std::string by = textOf(formula, "by");
    const Json m = data.contains(mul) ? data[mul] : Json();
    // Without `by` the factor stays 1 and the result is the rounded `mul` input.
    Json w = 1;
    if (!by.empty()) {
      const Json k = formula.value("k", Json::object());
      const Json& chosen = data.contains(by) ? data[by] : Json();
      // `k` maps the text value of the `by` field to a factor: an input of 200 with a chosen
      // factor of 0.5 gives 100. A value absent from `k` leaves a null, which erases the result
      // below.
      w = k.is_object() && chosen.is_string() && k.contains(chosen.get<std::string>()) ? k[chosen.get<std::string>()]
                                                                                       : Json();
    }
    // Drops the old mark first, so a repeated run neither duplicates it nor keeps it once the
    // inputs are no longer assumed.
    removeFromList(assumed, code);
    if (!m.is_number() || !w.is_number()) {
      // A stale result must not survive a lost input; formulas further on that multiply by this
      // one then lose theirs too.
      data.erase(code);
      continue;
    }
    data[code] = roundTo(m.get<double>() * w.get<double>(), 1);
    if (listHas(assumed, mul) || (!by.empty() && listHas(assumed, by))) assumed.push_back(code);
  }
  record["data"] = std::move(data);
  record["assumed"] = std::move(assumed);
  return record;
}

Json computeFields(const Repository& repo, Json record) {
  const Rows fields = repo.db().select(
      "SELECT code, formula FROM type_fields WHERE type_id = ? AND deleted = 0 AND formula IS NOT NULL "
      "ORDER BY sort, rowid",
      {record.value("type_id", Json())});
  if (fields.empty()) return record;
  return applyFormulas(Json(fields), std::move(record));
}

}  // namespace velun
