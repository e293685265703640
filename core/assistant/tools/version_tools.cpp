/*
 * Tool handlers for predictions and hypotheses: each reads the model's arguments, refuses what
 * doesn't hold, writes through the journal functions and answers in words. Refusals come before
 * the write, except with evidence, where each link is judged on its own. Existing rows are looked
 * up by the id prefix the model gives, and the write then uses the full id of the row found.
 * Answers name rows through idTagOf, and what the turn has to remember goes into `extra`, which
 * TurnResult sorts by key.
 */
#include "core/assistant/tools/version_tools.hpp"

#include "core/assistant/tools/tool_rules.hpp"
#include "core/common/ids.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/evidence.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/hypotheses.hpp"
#include "core/journal/prediction_input.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/predictions.hpp"

namespace velun {
ToolResult predictTool(const Json& args, ToolContext& ctx) {
  // The arguments are copied and reshaped for readPredictionInput: hypothesis_id becomes
  // `hypothesis`, `about` becomes a list even when it came as JSON text, and message_id is null
  // when the turn has no anchor message. The other arguments pass through unchanged.
  Json input = args;
  input.erase("hypothesis_id");
  input["hypothesis"] = textArgument(args, "hypothesis_id");
  input["about"] = listArgument(args, "about");
  input["message_id"] = ctx.anchorMessage.empty() ? Json() : Json(ctx.anchorMessage);
  PredictionInput read = readPredictionInput(ctx.repo, input, ctx.now);
  // The model names types by code; the shared reader words it for the person's forms.
  if (read.error.rfind("Типа «", 0) == 0) return refused("Нет типа «" + textArgument(args, "type") + "».");
  if (!read.error.empty()) return refused(read.error);
  // A reference into `read`, which therefore has to live until the answer is built.
  const Json& prediction = read.prediction;
  const std::string id = addPrediction(ctx.repo, prediction);

  // The stored name is asked for by the type_id the reader resolved, since the model gave a code;
  // if the query yields no text, the answer leaves the name blank.
  const Json type_name = ctx.repo.db().scalar("SELECT name FROM types WHERE id = ?", {prediction["type_id"]});
  std::string text = "Прогноз записан " + idTagOf(id) + ": " + (type_name.is_string() ? type_name.get<std::string>() : "") +
                     " " + formatNumber(prediction["low"].get<double>()) + "–" +
                     formatNumber(prediction["high"].get<double>());
  if (prediction["center"].is_number()) text += " (центр " + formatNumber(prediction["center"].get<double>()) + ")";
  // Without target_at the prediction is for the next reading; the same flag decides whether the
  // 30-minute condition is added at the end of the text.
  const bool has_target = prediction["target_at"].is_string();
  text += has_target ? " к " + dayLabel(prediction["target_at"].get<std::string>(), ctx.now) : " на следующий замер";
  text += ". Закроется сам первым замером этого типа";
  if (has_target) text += " не раньше чем за 30 мин до срока";
  return {text + ".", false, {{"prediction", {{"id", id}}}}};
}

ToolResult voidPredictionTool(const Json& args, ToolContext& ctx) {
  const std::string asked = textArgument(args, "id");
  auto prediction = findPredictionByPrefix(ctx.repo, asked);
  if (!prediction) return refused("Прогноза [" + asked + "] нет.");
  // A null `result` is what marks a prediction as open, so a closed one can't be withdrawn
  // afterwards.
  if (!(*prediction)["result"].is_null()) return refused("Прогноз уже закрыт (" + textOf(*prediction, "result") + ").");
  const std::string reason = textArgument(args, "reason");
  if (reason.empty()) return refused("Нужна причина: что изменилось после постановки.");
  // `asked` may be just a prefix, so the write and the answer use the id of the row found.
  const std::string id = textOf(*prediction, "id");
  voidPrediction(ctx.repo, id, reason);
  return {"Прогноз " + idTagOf(id) + " снят: " + withFullStop(reason), false, Json::object()};
}

ToolResult setHypothesisTool(const Json& args, ToolContext& ctx) {
  const std::string asked = textArgument(args, "id");
  const std::string status = textArgument(args, "status");
  const std::optional<bool> pinned = boolArgument(args, "pinned");
  // Pinning alone is a path of its own: an id, no status and a readable `pinned`. It returns
  // before the status check, which would refuse the blank status. With a status given, `pinned` is
  // saved along with the other values further down.
  if (!asked.empty() && status.empty() && pinned) {
    auto found = findHypothesisByPrefix(ctx.repo, asked);
    if (!found) return refused("Версии [" + asked + "] нет.");
    const std::string id = textOf(*found, "id");
    pinHypothesis(ctx.repo, id, *pinned);
    return {"Версия " + idTagOf(id) + (*pinned ? " закреплена." : " откреплена."), false, Json::object()};
  }
  if (status != "testing" && status != "probable" && status != "established" && status != "rejected") {
    return refused("Статус: testing | probable | established | rejected.");
  }
  const std::string closed_reason = textArgument(args, "closed_reason");
  const std::string basis = textArgument(args, "basis");
  // The two final states need their grounds in this very call: a basis stored earlier doesn't
  // count for "established", because only the arguments are looked at.
  if (status == "rejected" && closed_reason.empty()) return refused("Снятой версии нужна причина (closed_reason).");
  if (status == "established" && basis.empty()) return refused("Установленной версии нужно основание (basis).");
  std::optional<Row> existing;
  if (!asked.empty()) {
    existing = findHypothesisByPrefix(ctx.repo, asked);
    // An id that finds nothing is refused, not taken as a new hypothesis, so a mistyped id can't
    // open a duplicate.
    if (!existing) return refused("Версии [" + asked + "] нет.");
  }
  const std::string title = textArgument(args, "title");
  if (!existing && title.empty()) return refused("Новой версии нужен title.");

  // Blank texts leave the stored ones as they are; the closing reason is always the given one.
  Json hypothesis = {{"status", status}, {"closed_reason", closed_reason.empty() ? Json() : Json(closed_reason)}};
  // Having an id or not is what tells saveHypothesis which row is meant; a new hypothesis goes in
  // without one and its id comes back from the call.
  if (existing) hypothesis["id"] = (*existing)["id"];
  if (!title.empty()) hypothesis["title"] = title;
  if (!basis.empty()) hypothesis["basis"] = basis;
  if (const std::string details = textArgument(args, "details"); !details.empty()) hypothesis["details"] = details;
  if (pinned) hypothesis["pinned"] = *pinned;
  // The author is sent just for a new hypothesis, so an update can't change it through this tool.
  // Whatever isn't exactly "user" counts as "ai".
  if (!existing) hypothesis["author"] = textArgument(args, "author") == "user" ? "user" : "ai";
  const std::string id = saveHypothesis(ctx.repo, hypothesis);

  // Reading *existing is sound here: a blank title without an existing hypothesis was refused
  // above.
  const std::string shown_title = title.empty() ? textOf(*existing, "title") : title;
  const std::string text = std::string(existing ? "Версия обновлена " : "Версия заведена ") + idTagOf(id) + ": " +
                           shown_title + " — " + status + ".";
  return {text, false,
          {{"hypothesis", {{"id", id}, {"title", shown_title}, {"status", status}, {"isNew", !existing}}}}};
}

ToolResult linkEvidenceTool(const Json& args, ToolContext& ctx) {
  const std::string asked = textArgument(args, "hypothesis_id");
  auto hypothesis = findHypothesisByPrefix(ctx.repo, asked);
  if (!hypothesis) return refused("Версии [" + asked + "] нет.");
  const Json links = listArgument(args, "links");
  if (links.empty()) return refused("links пуст.");

  std::vector<std::string> linked;
  std::vector<std::string> problems;
  Json evidence = Json::array();
  for (const Json& link : links) {
    // A link that isn't an object is read as an empty one, so one malformed entry doesn't stop the
    // rest of the list.
    const Json entry = link.is_object() ? link : Json::object();
    const std::string event_asked = textArgument(entry, "event_id");
    auto event = findEventByPrefix(ctx.repo, event_asked);
    if (!event) {
      problems.push_back("записи [" + event_asked + "] нет");
      continue;
    }
    const std::string role = textArgument(entry, "role");
    if (role != "for" && role != "against") {
      problems.push_back("[" + event_asked + "]: role — for | against");
      continue;
    }
    const std::string note = textArgument(entry, "note");
    if (note.empty()) {
      problems.push_back("[" + event_asked + "]: нужна note — почему");
      continue;
    }
    const std::string event_id = textOf(*event, "id");
    // Links are written one by one as the loop goes, so those made earlier stay when a later entry
    // has a problem. With three links of which the second lacks a note, the first and third are
    // stored, and the text reports two linked and one not.
    linkEvidence(ctx.repo, textOf(*hypothesis, "id"), event_id, role, note);
    linked.push_back(idTagOf(event_id) + (role == "for" ? " за" : " против"));
    evidence.push_back({{"hypothesis_id", (*hypothesis)["id"]}, {"event_id", event_id}, {"role", role}});
  }
  std::string text;
  if (!linked.empty()) text = "К версии «" + textOf(*hypothesis, "title") + "» привязано: " + joinText(linked, ", ") + ".";
  if (!problems.empty()) text += (text.empty() ? "" : " ") + std::string("Не привязано: ") + joinText(problems, " | ");
  // Failed only when nothing was linked; a partial success counts as done, with the problems
  // spelled out in the text.
  return {text, linked.empty(), {{"evidence", evidence}}};
}

}  // namespace velun
