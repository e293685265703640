/*
 * Keeps the links between hypotheses and journal records. Linking looks for a live link of the
 * same pair and updates it, or inserts a new one; unlinking is a soft delete, so a pair linked
 * again afterwards gets a new row and id. Listing joins each live link with its record, type and
 * item.
 */
#include "core/journal/evidence.hpp"

#include "core/common/errors.hpp"
#include "core/common/ids.hpp"
#include "core/journal/events_read.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {

std::string linkEvidence(Repository& repo, std::string_view hypothesis_id, std::string_view event_id,
                         std::string_view role, const Json& note) {
  if (role != "for" && role != "against") throw UserError("role: for | against");
  checkStoredText("evidence", "note", note);
  const Stamp stamp = repo.sync();
  // A note that is not text becomes null, so linking a pair again without a note clears the
  // earlier one.
  const Json note_value = note.is_string() ? note : Json();
  // The lookup and the write share one transaction, so the choice between update and insert rests
  // on the state it writes to.
  return repo.db().transaction([&] {
    Json existing = repo.db().scalar(
        "SELECT id FROM evidence WHERE hypothesis_id = ? AND event_id = ? AND deleted = 0", {hypothesis_id, event_id});
    if (existing.is_string()) {
      repo.db().execute("UPDATE evidence SET role = ?, note = ?, updated_at = ?, device_id = ? WHERE id = ?",
                        {role, note_value, stamp.updated_at, stamp.device_id, existing});
      return existing.get<std::string>();
    }
    const std::string id = newId();
    repo.db().execute(
        "INSERT INTO evidence (id, hypothesis_id, event_id, role, note, updated_at, device_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {id, hypothesis_id, event_id, role, note_value, stamp.updated_at, stamp.device_id});
    return id;
  });
}

Rows listEvidence(const Repository& repo, std::string_view hypothesis_id, bool with_test) {
  // Links to deleted records drop out, while the left join keeps records without an item. Sorting
  // goes through julianday because times with different offsets do not sort correctly as text;
  // rowid settles ties.
  Rows rows = repo.db().select(
      std::string("SELECT v.id, v.hypothesis_id, v.event_id, v.role, v.note, e.at, e.value, e.data, e.quote, e.amount, "
                  "e.amount_unit, e.is_test, e.item_id, t.name AS type_name, t.code AS type_code, i.name AS item_name "
                  "FROM evidence v JOIN events e ON e.id = v.event_id JOIN types t ON t.id = e.type_id "
                  "LEFT JOIN items i ON i.id = e.item_id "
                  "WHERE v.hypothesis_id = ? AND v.deleted = 0 AND e.deleted = 0") +
          (with_test ? "" : " AND e.is_test = 0") + " ORDER BY julianday(e.at), v.rowid",
      {hypothesis_id});
  for (Row& row : rows) row = parsedEvent(std::move(row));
  return rows;
}

void unlinkEvidence(Repository& repo, std::string_view link_id) { repo.softDelete("evidence", link_id); }

}  // namespace velun
