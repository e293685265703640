// Operations of the program screen: the program's settings, prompt and rules, the program list with
// export and import, the types editor, the dictionary and the household measures.
#include "core/app/downloads.hpp"
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/journal/dictionary_screen.hpp"
#include "core/journal/items.hpp"
#include "core/journal/program_export.hpp"
#include "core/journal/program_screen.hpp"
#include "core/journal/rules.hpp"
#include "core/journal/similar_items.hpp"
#include "core/journal/type_edit.hpp"
#include "core/journal/type_proposals.hpp"
#include "core/journal/types_editor.hpp"
#include "core/storage/profiles.hpp"
#include "core/storage/prompts.hpp"

namespace velun {
namespace {

[[nodiscard]] bool flagArg(const Json& args, const char* key, bool fallback) {
  if (!args.is_object() || !args.contains(key) || args[key].is_null()) return fallback;
  return boolArg(args, key);
}

[[nodiscard]] Json objectArg(const Json& args, const char* key) {
  const Json& value = requireArg(args, key);
  if (!value.is_object()) throw UserError(std::string("параметр ") + key + " — не объект");
  return value;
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
  if (args.is_object() && args.contains("withhold") && !args["withhold"].is_null()) {
    if (!args["withhold"].is_array()) throw UserError("параметр withhold — не список");
    withhold.emplace();
    for (const Json& key : args["withhold"]) {
      if (key.is_string()) withhold->insert(key.get<std::string>());
    }
  }
  return exportPreview(ctx.app.repo(),
                       {.goals = flagArg(args, "goals", false), .quick = flagArg(args, "quick", false)}, withhold);
}

Json saveExport(RpcContext& ctx, const Json& args) {
  const std::string text = textArg(args, "text");
  const std::string name = exportFileNameFor(ctx.app.repo(), text);
  return Json{{"path", saveReport(name, text).string()}};
}

Json importProgram(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string id = importProfile(repo, textArg(args, "text"));
  ctx.app.switchProgram(id);
  return Json{{"id", id}};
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
  if (args.contains("in_journal")) changes["in_journal"] = boolArg(args, "in_journal");
  if (args.contains("short")) changes["short"] = textArg(args, "short");
  setFieldJournal(repo, textArg(args, "id"), changes);
  ctx.app.reloadTypes();
  return nullptr;
}

Json setFieldFormulaOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const Json& formula = requireArg(args, "formula");
  saveFieldFormula(repo, textArg(args, "id"), formula.is_object() ? formula : Json(nullptr));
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

Json itemsOfTypeOp(RpcContext& ctx, const Json& args) { return itemsOfType(ctx.app.repo(), textArg(args, "type_id")); }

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
  SimilarOptions options{.except_id = optionalTextArg(args, "except_id").value_or("")};
  return similarItems(ctx.app.repo(), textArg(args, "type_id"), textArg(args, "query"), options);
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

std::vector<RpcOperation> programOperations() {
  return {
      {"updateProgram", updateProgram},
      {"mainChartChoices", mainChart},
      {"programPrompt", programPromptOp},
      {"saveProgramPrompt", saveProgramPromptOp},
      {"programPromptRevisions", programPromptRevisions},
      {"programRules", programRules},
      {"addProgramRule", addProgramRuleOp},
      {"deleteProgramRule", deleteProgramRule},
      {"programsOverview", programsOverviewOp},
      {"createProgram", createProgram},
      {"deleteProgram", deleteProgram},
      {"exportProgram", exportProgram},
      {"saveExport", saveExport},
      {"importProgram", importProgram},
      {"typesEditor", typesEditor},
      {"addType", addTypeOp},
      {"updateType", updateTypeOp},
      {"setFieldJournal", setFieldJournalOp},
      {"setFieldFormula", setFieldFormulaOp},
      {"addTypeField", addTypeField},
      {"changeTypeField", changeTypeField},
      {"typeProposals", typeProposals},
      {"decideTypeProposal", decideTypeProposalOp},
      {"dictionaryChips", dictionaryChipsOp},
      {"dictionaryItems", dictionaryItemsOp},
      {"listItems", listItemsOp},
      {"itemsOfType", itemsOfTypeOp},
      {"itemEditor", itemEditor},
      {"openDictionaryItem", openDictionaryItemOp},
      {"saveItem", saveItem},
      {"deleteItem", deleteItemOp},
      {"setItemPortion", setItemPortionOp},
      {"similarItems", similarItemsOp},
      {"measures", measuresOp},
      {"saveMeasure", saveMeasureOp},
      {"deleteMeasure", deleteMeasureOp},
  };
}

}  // namespace velun
