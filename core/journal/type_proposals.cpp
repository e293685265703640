/*
 * Checks, stores and decides changes to the fields of a journal type. A change is tested against
 * the loaded type and kept as a pending row; accepting it loads the type afresh, tests again and
 * writes to type_fields in the transaction that marks the row decided. A direct edit takes the
 * same path, proposed and accepted in one step. checkTypeChange is the gate for both stages, and
 * applyProposal relies on it having passed.
 */
#include "core/journal/type_proposals.hpp"

#include "core/common/errors.hpp"
#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"
#include "core/storage/text_limits.hpp"

namespace velun {
namespace {

// Works on bytes, so letters outside ASCII fail as well: "dose_2" passes, while "2dose", "_dose"
// and "Dose" do not. An empty code fails before front() is read.
bool isFieldCode(std::string_view code) {
  if (code.empty() || code.front() < 'a' || code.front() > 'z') return false;
  for (char ch : code) {
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  }
  return true;
}

// The tests run in order and the first failure gives the reason, so a payload with several faults
// reports one at a time.
std::optional<std::string> checkAddField(const Json& type, const Json& payload) {
  const std::string given = trim(valueText(payload.value("code", Json())));
  // Capitals are refused rather than folded: the code is what the assistant will write, so it must be exact.
  if (!isFieldCode(given)) return "код поля — латиница, snake_case";
  const std::string code = toLowerText(given);
  // Hidden fields stay in the loaded list, so their codes still count as taken; show_field is the
  // way to bring such a field back.
  if (findField(type, code)) return "поле " + code + " у типа уже есть";
  if (trim(valueText(payload.value("name", Json()))).empty()) return "нужно название поля";
  const std::string kind = textOf(payload, "kind");
  if (!isFieldKind(kind)) return "вид поля — number | int | bool | scale | enum | text";
  const Json options = payload.value("options", Json());
  if (kind == "enum" && (!options.is_array() || options.empty())) return "у списка (enum) нужны варианты options";
  return std::nullopt;
}

// An empty field_code falls back to code, so {"code": "dose"} names the same field as
// {"field_code": "dose"}.
std::string targetCode(const Json& payload) {
  const std::string field_code = valueText(payload.value("field_code", Json()));
  return field_code.empty() ? valueText(payload.value("code", Json())) : field_code;
}

// Turns the stored payload text into an object. Null or unreadable text becomes {}, because
// value() on a null raises an error and the checks call it on the payload.
Row proposalRow(Row row) {
  row["payload"] = parsedJsonOf(row, "payload");
  if (row["payload"].is_null()) row["payload"] = Json::object();
  return row;
}

// Requires that checkTypeChange has just passed for this same type and payload, since the field
// found below is used without a null test. Must run inside the caller's transaction, so that the
// field and the proposal's status change together.
void applyProposal(Repository& repo, const Json& type, const Row& proposal, const Stamp& stamp) {
  const std::string action = textOf(proposal, "action");
  const Json& payload = proposal["payload"];
  if (action == "add_field") {
    // Places the field last: live sorts 0, 1, 2 give 3, and a type without live fields gives -1 +
    // 1 = 0.
    const Json sort = repo.db().scalar(
        "SELECT coalesce(max(sort), -1) + 1 FROM type_fields WHERE type_id = ? "
        "AND deleted = 0",
        {type["id"]});
    const Json options = payload.value("options", Json());
    const std::string unit = trim(valueText(payload.value("unit", Json())));
    // An added field starts as neither required nor taken from an item. A blank unit is stored as
    // NULL, and options go in as JSON text, the form parsedJsonOf reads back.
    repo.db().execute(
        "INSERT INTO type_fields (id, type_id, code, name, kind, unit, options, from_item, required, sort, "
        "created_by, updated_at, device_id) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, ?)",
        {newId(), type["id"], toLowerText(trim(valueText(payload.value("code", Json())))),
         trim(valueText(payload.value("name", Json()))), textOf(payload, "kind"),
         unit.empty() ? Json(nullptr) : Json(unit), options.is_null() ? Json(nullptr) : Json(options.dump()), sort,
         textOf(proposal, "created_by").empty() ? std::string("ai") : textOf(proposal, "created_by"), stamp.updated_at,
         stamp.device_id});
    return;
  }
  const Json* field = findField(type, targetCode(payload));
  if (action == "add_option") {
    Json options = parsedJsonOf(*field, "options");
    // The check lets an enum without a readable options list through, so the new option may have
    // to start the list.
    if (!options.is_array()) options = Json::array();
    options.push_back(trim(valueText(payload.value("option", Json()))));
    repo.db().execute("UPDATE type_fields SET options = ?, updated_at = ?, device_id = ? WHERE id = ?",
                      {options.dump(), stamp.updated_at, stamp.device_id, (*field)["id"]});
    return;
  }
  // Only hide_field and show_field get here. The row stays and just its flag changes, which is
  // what lets a hidden field be shown again.
  repo.db().execute("UPDATE type_fields SET hidden = ?, updated_at = ?, device_id = ? WHERE id = ?",
                    {action == "hide_field" ? 1 : 0, stamp.updated_at, stamp.device_id, (*field)["id"]});
}

}  // namespace

// Reads nothing from the database, so the answer is as fresh as the type passed in. Except for
// add_field, the target field is looked up before the action is recognised: an unknown action on a
// missing field reports the field.
std::optional<std::string> checkTypeChange(const Json& type, std::string_view action, const Json& payload_in) {
  const Json payload = payload_in.is_object() ? payload_in : Json::object();
  if (action == "add_field") return checkAddField(type, payload);
  const std::string code = targetCode(payload);
  const Json* field = findField(type, code);
  if (!field) return "поля " + code + " у типа " + textOf(type, "code") + " нет";
  if (action == "add_option") {
    const std::string kind = textOf(*field, "kind");
    if (kind != "enum") return "поле " + code + " — не список (" + kind + ")";
    const std::string option = trim(valueText(payload.value("option", Json())));
    if (option.empty()) return "нужен вариант option";
    const Json options = parsedJsonOf(*field, "options");
    if (options.is_array()) {
      for (const Json& existing : options) {
        // Compared without regard to case, so "Mild" is refused when "mild" is already there; the
        // option itself is stored as typed.
        if (toLowerText(valueText(existing)) == toLowerText(option)) return "вариант «" + option + "» уже есть";
      }
    }
    return std::nullopt;
  }
  if (action == "hide_field") {
    if (flagOf(*field, "hidden")) return "поле уже скрыто";
    if (flagOf(*field, "required")) return "обязательное поле не скрывается";
    return std::nullopt;
  }
  if (action == "show_field") {
    if (!flagOf(*field, "hidden")) return "поле и так видно";
    return std::nullopt;
  }
  return "действие — add_field | add_option | hide_field | show_field";
}

// The type, the stored-text limits and the change itself are all checked before the INSERT, so a
// refused proposal leaves no row. Refusals of the change reach the caller as UserError with the
// Russian reason.
std::string proposeTypeChange(Repository& repo, const Json& proposal) {
  const std::string type_id = textOf(proposal, "type_id");
  auto type = loadType(repo, type_id);
  if (!type) throw UserError("типа нет");
  const std::string action = textOf(proposal, "action");
  const Json payload = proposal.contains("payload") && proposal["payload"].is_object() ? proposal["payload"] : Json::object();
  checkStoredRow("type_proposals", Json{{"payload", payload}, {"reason", proposal.value("reason", Json(nullptr))}});
  if (auto reason = checkTypeChange(*type, action, payload)) throw UserError(*reason);
  const std::string created_by = textOf(proposal, "created_by");
  const std::string id = newId();
  Stamp stamp = repo.sync();
  repo.db().execute(
      "INSERT INTO type_proposals (id, profile_id, type_id, action, payload, reason, status, created_by, updated_at, "
      "device_id) VALUES (?, ?, ?, ?, ?, ?, 'pending', ?, ?, ?)",
      {id, repo.profileId(), type_id, action, payload.dump(), proposal.value("reason", Json(nullptr)),
       created_by.empty() ? std::string("ai") : created_by, stamp.updated_at, stamp.device_id});
  return id;
}

// The LEFT JOIN keeps a proposal whose type row is gone, with null type_code and type_name.
// julianday orders by moment rather than by the text of the timestamp, and rowid settles ties.
Rows listTypeProposals(const Repository& repo, std::string_view status) {
  Rows rows = repo.db().select(
      "SELECT p.*, t.code AS type_code, t.name AS type_name FROM type_proposals p "
      "LEFT JOIN types t ON t.id = p.type_id "
      "WHERE p.profile_id = ? AND p.status = ? AND p.deleted = 0 ORDER BY julianday(p.updated_at), p.rowid",
      {repo.profileId(), status});
  for (Row& row : rows) row = proposalRow(std::move(row));
  return rows;
}

void decideTypeProposal(Repository& repo, std::string_view proposal_id, bool accept) {
  repo.db().transaction([&] {
    // Asking for 'pending' makes a decision final: a second call for the same proposal finds
    // nothing and raises instead of applying it twice.
    auto found = repo.db().selectOne(
        "SELECT * FROM type_proposals WHERE id = ? AND profile_id = ? AND status = 'pending' AND deleted = 0",
        {proposal_id, repo.profileId()});
    if (!found) throw UserError("предложения нет или оно уже решено");
    const Row proposal = proposalRow(std::move(*found));
    Stamp stamp = repo.sync();
    if (accept) {
      // The type is needed only for accepting, so a proposal can still be rejected after its type
      // is deleted.
      auto type = loadType(repo, textOf(proposal, "type_id"));
      if (!type) throw UserError("типа нет");
      // The type may have changed since the proposal was stored. With two pending add_field
      // proposals for the same code, accepting the first makes the second fail here.
      if (auto reason = checkTypeChange(*type, textOf(proposal, "action"), proposal["payload"])) {
        throw UserError("уже не применить: " + *reason);
      }
      applyProposal(repo, *type, proposal, stamp);
    }
    repo.db().execute(
        "UPDATE type_proposals SET status = ?, decided_at = ?, updated_at = ?, device_id = ? WHERE id = ?",
        {accept ? "accepted" : "rejected", stamp.updated_at, stamp.updated_at, stamp.device_id, proposal_id});
  });
}

// The outer transaction covers both steps, each seeing the other's rows. If accepting fails, the
// row just proposed is undone too, so no pending proposal is left behind by a failed edit.
void applyTypeChange(Repository& repo, std::string_view type_id, std::string_view action, const Json& payload) {
  repo.db().transaction([&] {
    const std::string id = proposeTypeChange(repo, Json{{"type_id", type_id},
                                                        {"action", action},
                                                        {"payload", payload.is_object() ? payload : Json::object()},
                                                        {"reason", "правка в редакторе типов"},
                                                        {"created_by", "user"}});
    decideTypeProposal(repo, id, true);
  });
}

}  // namespace velun
