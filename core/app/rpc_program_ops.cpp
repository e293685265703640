// Operations of the program screen: the program's settings, prompt, chat presets and rules, the program
// list with export and import, the types editor, the dictionary and the household measures.
#include "core/app/downloads.hpp"
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/assistant/chat_presets.hpp"
#include "core/common/ids.hpp"
#include "core/journal/dictionary_screen.hpp"
#include "core/journal/items.hpp"
#include "core/journal/program_export.hpp"
#include "core/journal/program_screen.hpp"
#include "core/journal/rules.hpp"
#include "core/journal/similar_items.hpp"
#include "core/journal/type_edit.hpp"
#include "core/journal/type_proposals.hpp"
#include "core/journal/types.hpp"
#include "core/journal/types_editor.hpp"
#include "core/storage/profiles.hpp"
#include "core/storage/prompts.hpp"

namespace velun {
namespace {

// A type of another program, or one gone meanwhile, is refused rather than answered with nothing.
std::string ownTypeId(const Repository& repo, const Json& args) {
  const std::string id = textArg(args, "type_id");
  if (!loadType(repo, id)) throw UserError("типа [" + shortId(id) + "] нет");
  return id;
}

// Program settings ------------------------------------------------------------------------------

Json updateProgram(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  Row profile = saveProgramSettings(repo, args);
  // The pill and the program list show the name: the state carries it without re-creating the views.
  ctx.app.state().update(Json{{"profile", profile}, {"profiles", listProfiles(repo)}});
  ctx.app.bumpDataRev();
  return profile;
}

Json mainChart(RpcContext& ctx, const Json&) { return mainChartChoices(ctx.app.repo()); }

Json programPromptOp(RpcContext& ctx, const Json&) { return programPrompt(ctx.app.repo()); }

Json saveProgramPromptOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  Json result = saveProgramPrompt(repo, textArg(args, "body"));
  ctx.app.bumpDataRev();
  return result;
}

Json programPromptRevisions(RpcContext& ctx, const Json&) { return promptRevisions(ctx.app.repo(), "chat"); }

Json chatPresetsOp(RpcContext& ctx, const Json&) {
  Repository repo = ctx.app.repo();
  return chatPresetsForm(repo);
}

// The chat re-reads its placeholder, hint and commands on the data revision.
Json saveChatPresetsOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const Json form = {{"placeholder", optionalTextArg(args, "placeholder").value_or("")},
                     {"hint", optionalTextArg(args, "hint").value_or("")},
                     {"commands", arrayArg(args, "commands")}};
  Json stored = saveChatPresetsForm(repo, form);
  ctx.app.bumpDataRev();
  return stored;
}

Json programRules(RpcContext& ctx, const Json&) {
  Json rules = Json::array();
  for (const Row& rule : listRules(ctx.app.repo(), "program")) rules.push_back({{"id", rule["id"]}, {"text", rule["text"]}});
  return rules;
}

Json addProgramRuleOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string id = addProgramRule(repo, textArg(args, "text"));
  ctx.app.bumpDataRev();
  return Json{{"id", id}};
}

Json deleteProgramRule(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  deleteRule(repo, textArg(args, "id"));
  ctx.app.bumpDataRev();
  return nullptr;
}

// Programs, export and import -------------------------------------------------------------------

Json programsOverviewOp(RpcContext& ctx, const Json&) { return programsOverview(ctx.app.repo()); }

// A new current program: the window's repository follows and the views are re-created.
Json createProgram(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string id = createProgramFromTemplate(repo, textArg(args, "template"));
  ctx.app.switchProgram(id);
  return Json{{"id", id}};
}

Json deleteProgram(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  deleteProfile(repo, textArg(args, "id"));
  ctx.app.switchProgram(repo.profileId());
  return nullptr;
}

Json exportProgram(RpcContext& ctx, const Json& args) {
  std::optional<std::set<std::string>> withhold;
  if (hasArg(args, "withhold")) {
    withhold.emplace();
    for (const Json& key : arrayArg(args, "withhold")) {
      if (key.is_string()) withhold->insert(key.get<std::string>());
    }
  }
  return exportPreview(ctx.app.repo(),
                       {.goals = flagArg(args, "goals", false), .quick = flagArg(args, "quick", false)}, withhold);
}

Json saveExport(RpcContext& ctx, const Json& args) {
  const std::string text = textArg(args, "text");
  const std::string name = exportFileNameFor(ctx.app.repo(), text);
  return Json{{"path", saveReportFile(name, text).string()}};
}

// Asked first: a copy that became current at once showed an empty journal, chat and versions.
Json importProgramQuestion(RpcContext& ctx, const Json& args) {
  return importQuestion(ctx.app.repo(), textArg(args, "text"), textArg(args, "source") == "file");
}

Json importProgram(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const bool go = flagArg(args, "switch", true);
  const std::string id = importProfile(repo, textArg(args, "text"), go);
  if (go) {
    ctx.app.switchProgram(id);
    return Json{{"id", id}, {"note", nullptr}};
  }
  ctx.app.reloadProfiles();
  const Json name = repo.db().scalar("SELECT name FROM profiles WHERE id = ?", {id});
  return Json{{"id", id}, {"note", importedNote(name.is_string() ? name.get<std::string>() : "")}};
}

// Types editor ----------------------------------------------------------------------------------

Json typesEditor(RpcContext& ctx, const Json&) { return typesEditorView(ctx.app.repo()); }

Json addTypeOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string id = addTypeFromEditor(repo, args);
  ctx.app.reloadTypes();
  return Json{{"id", id}};
}

Json updateTypeOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  updateType(repo, textArg(args, "id"), objectArg(args, "changes"));
  ctx.app.reloadTypes();
  return nullptr;
}

Json setFieldJournalOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  Json changes = Json::object();
  if (hasArg(args, "in_journal")) changes["in_journal"] = boolArg(args, "in_journal");
  if (hasArg(args, "short")) changes["short"] = textArg(args, "short");
  setFieldJournal(repo, textArg(args, "id"), changes);
  ctx.app.reloadTypes();
  return nullptr;
}

Json setFieldFormulaOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // No formula (null) takes the field's formula away.
  saveFieldFormula(repo, textArg(args, "id"), hasArg(args, "formula") ? objectArg(args, "formula") : Json(nullptr));
  ctx.app.reloadTypes();
  return nullptr;
}

Json addTypeField(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  addFieldFromEditor(repo, textArg(args, "type_id"), objectArg(args, "field"));
  ctx.app.reloadTypes();
  return nullptr;
}

Json changeTypeField(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  applyTypeChange(repo, textArg(args, "type_id"), textArg(args, "action"), objectArg(args, "payload"));
  ctx.app.reloadTypes();
  return nullptr;
}

Json typeProposals(RpcContext& ctx, const Json& args) {
  return listTypeProposals(ctx.app.repo(), optionalTextArg(args, "status").value_or("pending"));
}

Json decideTypeProposalOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  decideTypeProposal(repo, textArg(args, "id"), boolArg(args, "accept"));
  ctx.app.reloadTypes();
  return nullptr;
}

// Dictionary ------------------------------------------------------------------------------------

Json dictionaryChipsOp(RpcContext& ctx, const Json&) { return dictionaryChips(ctx.app.repo()); }

Json dictionaryItemsOp(RpcContext& ctx, const Json& args) {
  return dictionaryItems(ctx.app.repo(), textArg(args, "type_id"), optionalTextArg(args, "query").value_or(""));
}

Json listItemsOp(RpcContext& ctx, const Json&) { return listItems(ctx.app.repo()); }

Json itemsOfTypeOp(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  return itemsOfType(repo, ownTypeId(repo, args));
}

Json itemEditor(RpcContext& ctx, const Json& args) {
  return itemEditorForm(ctx.app.repo(), textArg(args, "type_id"), optionalTextArg(args, "id").value_or(""),
                        optionalTextArg(args, "name").value_or(""));
}

Json openDictionaryItemOp(RpcContext& ctx, const Json& args) {
  return openDictionaryItem(ctx.app.repo(), textArg(args, "id"));
}

Json saveItem(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  Row item = saveItemFromEditor(repo, objectArg(args, "form"));
  ctx.app.bumpDataRev();
  return item;
}

Json deleteItemOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  deleteDictionaryItem(repo, textArg(args, "id"));
  ctx.app.bumpDataRev();
  return nullptr;
}

Json setItemPortionOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  setDictionaryItemPortion(repo, textArg(args, "id"), args);
  ctx.app.bumpDataRev();
  return nullptr;
}

Json similarItemsOp(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  SimilarOptions options{.except_id = optionalTextArg(args, "except_id").value_or("")};
  return similarItems(repo, ownTypeId(repo, args), textArg(args, "query"), options);
}

// Household measures ----------------------------------------------------------------------------

Json measuresOp(RpcContext& ctx, const Json&) { return measureRows(ctx.app.repo()); }

Json saveMeasureOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string id = saveMeasureFromForm(repo, args);
  ctx.app.bumpDataRev();
  return Json{{"id", id}};
}

Json deleteMeasureOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  deleteProgramMeasure(repo, textArg(args, "id"));
  ctx.app.bumpDataRev();
  return nullptr;
}

}  // namespace

// Program files are exported and imported whole: a diary of years with its dictionary.
constexpr size_t kProgramFileChars = 50'000'000;

std::vector<RpcOperation> programOperations() {
  return {
      {"updateProgram", updateProgram,
       {opt("name", ArgKind::Text), opt("description", ArgKind::Text, 2000), opt("main_chart", ArgKind::Text, 200)}},
      {"mainChartChoices", mainChart},
      {"programPrompt", programPromptOp},
      {"saveProgramPrompt", saveProgramPromptOp, {arg("body", ArgKind::Text)}},
      {"programPromptRevisions", programPromptRevisions},
      {"chatPresets", chatPresetsOp},
      {"saveChatPresets", saveChatPresetsOp,
       {opt("placeholder", ArgKind::Text, 1000), opt("hint", ArgKind::Text, 5000), arg("commands", ArgKind::Array)}},
      {"programRules", programRules},
      {"addProgramRule", addProgramRuleOp, {arg("text", ArgKind::Text)}},
      {"deleteProgramRule", deleteProgramRule, {arg("id", ArgKind::Id)}},
      {"programsOverview", programsOverviewOp},
      {"createProgram", createProgram, {arg("template", ArgKind::Text, 100)}},
      {"deleteProgram", deleteProgram, {arg("id", ArgKind::Id)}},
      {"exportProgram", exportProgram,
       {opt("withhold", ArgKind::Array, 200), opt("goals", ArgKind::Bool), opt("quick", ArgKind::Bool)}},
      {"saveExport", saveExport, {arg("text", ArgKind::Text, kProgramFileChars)}},
      {"importProgramQuestion", importProgramQuestion,
       {arg("text", ArgKind::Text, kProgramFileChars), arg("source", ArgKind::Text, 10)}},
      {"importProgram", importProgram, {arg("text", ArgKind::Text, kProgramFileChars), opt("switch", ArgKind::Bool)}},
      {"typesEditor", typesEditor},
      {"addType", addTypeOp,
       {arg("code", ArgKind::Text, 200), arg("name", ArgKind::Text), opt("has_items", ArgKind::Bool)}},
      {"updateType", updateTypeOp, {arg("id", ArgKind::Id), arg("changes", ArgKind::Object)}},
      {"setFieldJournal", setFieldJournalOp,
       {arg("id", ArgKind::Id), opt("in_journal", ArgKind::Bool), opt("short", ArgKind::Text, 200)}},
      {"setFieldFormula", setFieldFormulaOp, {arg("id", ArgKind::Id), opt("formula", ArgKind::Object)}},
      {"addTypeField", addTypeField, {arg("type_id", ArgKind::Id), arg("field", ArgKind::Object)}},
      {"changeTypeField", changeTypeField,
       {arg("type_id", ArgKind::Id), arg("action", ArgKind::Text, 50), arg("payload", ArgKind::Object)}},
      {"typeProposals", typeProposals, {opt("status", ArgKind::Text, 20)}},
      {"decideTypeProposal", decideTypeProposalOp, {arg("id", ArgKind::Id), arg("accept", ArgKind::Bool)}},
      {"dictionaryChips", dictionaryChipsOp},
      {"dictionaryItems", dictionaryItemsOp, {arg("type_id", ArgKind::Id), opt("query", ArgKind::Text, 500)}},
      {"listItems", listItemsOp},
      {"itemsOfType", itemsOfTypeOp, {arg("type_id", ArgKind::Id)}},
      {"itemEditor", itemEditor, {arg("type_id", ArgKind::Id), opt("id", ArgKind::Id), opt("name", ArgKind::Text, 500)}},
      {"openDictionaryItem", openDictionaryItemOp, {arg("id", ArgKind::Id)}},
      {"saveItem", saveItem, {arg("form", ArgKind::Object)}},
      {"deleteItem", deleteItemOp, {arg("id", ArgKind::Id)}},
      {"setItemPortion", setItemPortionOp,
       {arg("id", ArgKind::Id), opt("portion_amount", ArgKind::Any, 50), opt("portion_name", ArgKind::Text)}},
      {"similarItems", similarItemsOp,
       {arg("type_id", ArgKind::Id), arg("query", ArgKind::Text, 500), opt("except_id", ArgKind::Id)}},
      {"measures", measuresOp},
      {"saveMeasure", saveMeasureOp,
       {arg("name", ArgKind::Text), opt("amount", ArgKind::Any, 50), arg("unit", ArgKind::Text, 50),
        opt("verified", ArgKind::Bool), opt("note", ArgKind::Text, 2000)}},
      {"deleteMeasure", deleteMeasureOp, {arg("id", ArgKind::Id)}},
  };
}

}  // namespace velun
