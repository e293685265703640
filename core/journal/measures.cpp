/*
 * Validates and stores household measures for the current program, listing and soft-deleting them
 * through the same repository. Saving doubles as updating: the name is matched against the live
 * list first, so a deleted measure is never revived and its name gets a new row.
 */
#include "core/journal/measures.hpp"

#include "core/common/errors.hpp"
#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {

std::string saveMeasure(Repository& repo, const Json& measure) {
  checkStoredRow("measures", measure);
  const std::string name = toLowerText(trim(textOf(measure, "name")));
  if (name.empty()) throw UserError("у меры нет имени");
  const Json& amount = measure.contains("amount") ? measure["amount"] : Json(nullptr);
  // Written as a negated comparison so that NaN is refused together with zero and negative
  // amounts.
  if (!amount.is_number() || !(amount.get<double>() > 0)) throw UserError("объём меры — положительное число");
  const std::string unit = trim(textOf(measure, "unit"));
  if (unit != "г" && unit != "мл") throw UserError("единица меры — г или мл");
  // Only a literal JSON true counts; a missing value, 1 or "true" is stored as false.
  const bool verified = measure.contains("verified") && measure["verified"] == true;
  const Json note = measure.contains("note") && measure["note"].is_string() ? measure["note"] : Json(nullptr);

  // The search for an existing name and the write share one transaction, so the choice between
  // update and insert is made on the state being written to.
  return repo.db().transaction([&] {
    Stamp stamp = repo.sync();
    // "Кружка ", "кружка" and "кружка" with a double space are one measure.
    for (const Row& existing : listMeasures(repo)) {
      if (normalizeText(existing["name"].get<std::string>()) != normalizeText(name)) continue;
      // The row keeps its id but takes every other value from the input: leaving out `note` or
      // `verified` resets them to null and false.
      repo.db().execute(
          "UPDATE measures SET name = ?, amount = ?, unit = ?, verified = ?, note = ?, updated_at = ?, device_id = ? "
          "WHERE id = ?",
          {name, amount, unit, verified, note, stamp.updated_at, stamp.device_id, existing["id"]});
      return existing["id"].get<std::string>();
    }
    const std::string id = newId();
    repo.db().execute(
        "INSERT INTO measures (id, profile_id, name, amount, unit, verified, note, updated_at, device_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, repo.profileId(), name, amount, unit, verified, note, stamp.updated_at, stamp.device_id});
    return id;
  });
}

Rows listMeasures(const Repository& repo) {
  return repo.db().select("SELECT * FROM measures WHERE profile_id = ? AND deleted = 0 ORDER BY name, rowid",
                          {repo.profileId()});
}

void deleteMeasure(Repository& repo, std::string_view measure_id) { repo.softDelete("measures", measure_id); }

}  // namespace velun
