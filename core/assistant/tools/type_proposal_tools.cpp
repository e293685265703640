/*
 * Lets the model suggest changes to the journal's types while leaving the decision to the user. A
 * change to an existing type is checked for its type and reason, then handed to the journal's own
 * proposal function, and the id it returns goes into the result. A whole new type is not stored
 * here: once its code passes the check, the arguments travel back in `extra` and TurnResult
 * gathers them as a card. Bad input comes back as a refusal the model can read.
 */
#include "core/assistant/tools/journal_tools.hpp"
#include "core/assistant/tools/tool_rules.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/journal/type_edit.hpp"
#include "core/journal/type_proposals.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

// "поле «Сорт» (kind)", "вариант «вейп» в device", "скрыть where", "показать where".
std::string proposalText(const std::string& action, const Json& payload) {
  if (action == "add_field") return "поле «" + textArgument(payload, "name") + "» (" + textArgument(payload, "code") + ")";
  const std::string field_code = textArgument(payload, "field_code");
  if (action == "add_option") return "вариант «" + textArgument(payload, "option") + "» в " + field_code;
  // Any action other than hide_field ends up worded as showing the field.
  return (action == "hide_field" ? "скрыть " : "показать ") + field_code;
}

}  // namespace

ToolResult proposeTypeChange(const Json& args, ToolContext& ctx) {
  const std::string code = textArgument(args, "type");
  std::optional<Row> type;
  // Types of any other status are passed over, so they are refused like unknown ones. The row is
  // moved out only after its code and status have been read.
  for (Row& candidate : loadTypes(ctx.repo, true)) {
    const std::string status = textOf(candidate, "status");
    if (textOf(candidate, "code") == code && (status == "active" || status == "proposed")) type = std::move(candidate);
  }
  if (!type) return refused("Нет типа «" + code + "».");
  const std::string reason = textArgument(args, "reason");
  if (reason.empty()) return refused("Нужна причина: что не удалось записать без этого.");

  const std::string action = textArgument(args, "action");
  // The field code alone serves hiding and showing; add_option puts the option beside it, while
  // add_field replaces the payload with the described field.
  Json payload = {{"field_code", textArgument(args, "field_code")}};
  if (action == "add_field") payload = objectArgument(args, "field");
  if (action == "add_option") payload["option"] = textArgument(args, "option");
  std::string id;
  try {
    // Not a recursion: the first argument is a repository, so the journal's overload takes the
    // call. The action is not checked here; a UserError from the journal becomes the refusal
    // below.
    id = proposeTypeChange(ctx.repo, {{"type_id", (*type)["id"]},
                                      {"action", action},
                                      {"payload", payload},
                                      {"reason", reason},
                                      {"created_by", "ai"}});
  } catch (const UserError& error) {
    return refused(error.what());
  }
  ToolResult result;
  result.content = "Предложено для «" + textOf(*type, "name") + "»: " + proposalText(action, payload) +
                   ". Применится, когда пользователь примет в Профиль → Типы; до этого записывай без него.";
  result.extra = {{"proposalId", id}};
  return result;
}

ToolResult proposeType(const Json& args, ToolContext& /*ctx*/) {
  // A card whose code could never be accepted would only fail when the person presses it.
  if (auto problem = typeCodeProblem(textArgument(args, "code"))) return refused(*problem);
  ToolResult result;
  result.content = "Предложение показано пользователю. Тип появится, только если он согласится.";
  // TurnResult::add looks for this key when the tool is propose_type.
  result.extra = {{"proposal", args}};
  return result;
}

}  // namespace velun
