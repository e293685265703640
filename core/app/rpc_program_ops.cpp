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
  // itemsOfTypeOp and similarItemsOp hand the returned id straight to their lookup, so an unknown
  // type throws before that lookup starts.
  const std::string id = textArg(args, "type_id");
  if (!loadType(repo, id)) throw UserError("типа [" + shortId(id) + "] нет");
  return id;
}

// Program settings ------------------------------------------------------------------------------

Json updateProgram(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // A refusal thrown here leaves the state and the data revision as they were, because both are
  // touched after the save. The whole args object goes on, so an optional setting the page left
  // out arrives as a missing key.
  Row profile = saveProgramSettings(repo, args);
  // The pill and the program list show the name: the state carries it without re-creating the views.
  ctx.app.state().update(Json{{"profile", profile}, {"profiles", listProfiles(repo)}});
  // The state update carries the program row and the program list and nothing more; the revision
  // is what tells views built on other program data to read again. Together they are the "dataRev,
  // state" that the operation declares.
  ctx.app.bumpDataRev();
  return profile;
}

Json mainChart(RpcContext& ctx, const Json&) { return mainChartChoices(ctx.app.repo()); }

Json programPromptOp(RpcContext& ctx, const Json&) { return programPrompt(ctx.app.repo()); }

// The revision moves after the save, so a view that it wakes reads the new prompt. The answer has
// the same ProgramPrompt shape as the reading operation, which spares the editor a second call to
// learn the new revision count.
Json saveProgramPromptOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  Json result = saveProgramPrompt(repo, textArg(args, "body"));
  ctx.app.bumpDataRev();
  return result;
}

// The list comes straight from promptRevisions for the `chat` prompt and is not sorted here, so
// the "newest first" promised in the table rests on that function.
Json programPromptRevisions(RpcContext& ctx, const Json&) { return promptRevisions(ctx.app.repo(), "chat"); }

Json chatPresetsOp(RpcContext& ctx, const Json&) {
  Repository repo = ctx.app.repo();
  return chatPresetsForm(repo);
}

// The chat re-reads its placeholder, hint and commands on the data revision.
Json saveChatPresetsOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The form handed on has its three keys whatever the page sent: an absent placeholder or hint
  // becomes an empty string. Leaving `hint` out therefore sends a blank hint and does not mean
  // "keep the old one".
  const Json form = {{"placeholder", optionalTextArg(args, "placeholder").value_or("")},
                     {"hint", optionalTextArg(args, "hint").value_or("")},
                     {"commands", arrayArg(args, "commands")}};
  // The stored form can differ from the one sent, since saving tidies it: a command named "/сон"
  // comes back as "сон". The editor should go on from this answer and not from its own copy.
  Json stored = saveChatPresetsForm(repo, form);
  ctx.app.bumpDataRev();
  return stored;
}

Json programRules(RpcContext& ctx, const Json&) {
  Json rules = Json::array();
  // Each row is cut down to the two fields that ProgramRule declares, so its other columns do not
  // reach the page. A further field has to be added both here and in the shape. With no rules the
  // answer is an empty array, not null.
  for (const Row& rule : listRules(ctx.app.repo(), "program")) rules.push_back({{"id", rule["id"]}, {"text", rule["text"]}});
  return rules;
}

Json addProgramRuleOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The answer holds just the new id; the list with the new text is read again through
  // programRules once the revision has moved.
  const std::string id = addProgramRule(repo, textArg(args, "text"));
  ctx.app.bumpDataRev();
  return Json{{"id", id}};
}

Json deleteProgramRule(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  deleteRule(repo, textArg(args, "id"));
  ctx.app.bumpDataRev();
  // A null answer is what the table declares as "void"; the other operations here with nothing to
  // say return it too.
  return nullptr;
}

// Programs, export and import -------------------------------------------------------------------

Json programsOverviewOp(RpcContext& ctx, const Json&) { return programsOverview(ctx.app.repo()); }

// A new current program: the window's repository follows and the views are re-created.
Json createProgram(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The program has to exist before the switch, which needs its id. If the template is refused,
  // the exception skips the switch and the current program stays in use.
  const std::string id = createProgramFromTemplate(repo, textArg(args, "template"));
  ctx.app.switchProgram(id);
  return Json{{"id", id}};
}

Json deleteProgram(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  deleteProfile(repo, textArg(args, "id"));
  // The id is read after the delete, from the same repository object that deleteProfile worked on,
  // so the switch goes to the program that object stands on by then. The switch also runs when the
  // deleted program was not the current one, so the views are re-created in both cases.
  ctx.app.switchProgram(repo.profileId());
  return nullptr;
}

Json exportProgram(RpcContext& ctx, const Json& args) {
  // An absent `withhold` and an empty one are different answers. Absent leaves the optional empty,
  // so exportPreview learns that the user has not chosen yet; an empty array gives a set with
  // nothing in it, a choice to hold nothing back. A plain set would merge the two.
  std::optional<std::set<std::string>> withhold;
  if (hasArg(args, "withhold")) {
    // Made before the loop, so that an empty array, for which the loop body does not run, still
    // counts as a choice.
    withhold.emplace();
    for (const Json& key : arrayArg(args, "withhold")) {
      // Entries that are not strings are skipped without an error, and the set folds repeats:
      // ["a", 5, "a"] leaves just "a".
      if (key.is_string()) withhold->insert(key.get<std::string>());
    }
  }
  // `goals` and `quick` are off unless the page asks for them. The preview goes back to the page,
  // which later sends the text to saveExport to have it written to a file.
  return exportPreview(ctx.app.repo(),
                       {.goals = flagArg(args, "goals", false), .quick = flagArg(args, "quick", false)}, withhold);
}

// Writes the text the page sends and does not export again, so a change made to the program after
// the preview does not slip into the file. No revision moves, because the diary's own data stays
// the same.
Json saveExport(RpcContext& ctx, const Json& args) {
  const std::string text = textArg(args, "text");
  // The name is worked out here from the text and the repository; the page has no argument to set
  // it with.
  const std::string name = exportFileNameFor(ctx.app.repo(), text);
  return Json{{"path", saveReportFile(name, text).string()}};
}

// Asked first: a copy that became current at once showed an empty journal, chat and versions.
Json importProgramQuestion(RpcContext& ctx, const Json& args) {
  // Just the exact word "file" turns the flag on; "text" and other values count as not from a
  // file. The repository is passed for the question alone: the operation is declared as a read,
  // and importProgram does the writing when the page calls it with the same text.
  return importQuestion(ctx.app.repo(), textArg(args, "text"), textArg(args, "source") == "file");
}

Json importProgram(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // Leaving `switch` out means true, so a caller that wants to stay in the current program has to
  // send false.
  const bool go = flagArg(args, "switch", true);
  // The same flag goes into the import and decides the branch below. The two have to agree, or the
  // database and the running application would differ on which program is current.
  const std::string id = importProfile(repo, textArg(args, "text"), go);
  if (go) {
    ctx.app.switchProgram(id);
    // The views are re-created on the imported program, so the user sees it directly and there is
    // nothing to add in a note.
    return Json{{"id", id}, {"note", nullptr}};
  }
  // The program in use stays, so the profiles are reloaded without a switch: the list gains the
  // new program while the open views keep theirs.
  ctx.app.reloadProfiles();
  // importProfile returns just the id, so the name is read back from the row it made, and the note
  // names the program as it is stored.
  const Json name = repo.db().scalar("SELECT name FROM profiles WHERE id = ?", {id});
  // The lookup gives a Json value that need not be a string, for example null, and
  // get<std::string>() would throw on it. The import is already done by then, so a missing name
  // yields a note with an empty name and not an error.
  return Json{{"id", id}, {"note", importedNote(name.is_string() ? name.get<std::string>() : "")}};
}

// Types editor ----------------------------------------------------------------------------------

Json typesEditor(RpcContext& ctx, const Json&) { return typesEditorView(ctx.app.repo()); }

Json addTypeOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string id = addTypeFromEditor(repo, args);
  // Changes to types end in reloadTypes and not in bumpDataRev: type definitions travel with the
  // state, which is why these operations announce "state". A new operation that edits types needs
  // the same call after its write.
  ctx.app.reloadTypes();
  return Json{{"id", id}};
}

Json updateTypeOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // `changes` is a patch: the fields of TypeChanges are all optional, so the page can send one
  // setting, such as {"combine": true}, without repeating the rest.
  updateType(repo, textArg(args, "id"), objectArg(args, "changes"));
  ctx.app.reloadTypes();
  return nullptr;
}

Json setFieldJournalOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The patch holds just the keys that were sent, so that ticking the journal box does not touch
  // the short name and the other way round. For example, an `id` with `in_journal` false gives
  // {"in_journal": false} and no `short` at all. With neither key the patch is empty, yet it is
  // still passed on and the types are reloaded.
  Json changes = Json::object();
  if (hasArg(args, "in_journal")) changes["in_journal"] = boolArg(args, "in_journal");
  if (hasArg(args, "short")) changes["short"] = textArg(args, "short");
  setFieldJournal(repo, textArg(args, "id"), changes);
  ctx.app.reloadTypes();
  return nullptr;
}

// Here a missing argument is an order and not "leave it as it is", unlike in setFieldJournalOp:
// calling with the `id` alone removes the formula.
Json setFieldFormulaOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // No formula (null) takes the field's formula away.
  saveFieldFormula(repo, textArg(args, "id"), hasArg(args, "formula") ? objectArg(args, "formula") : Json(nullptr));
  ctx.app.reloadTypes();
  return nullptr;
}

Json addTypeField(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // `type_id` picks the type and `field` carries the NewField form as the editor filled it in.
  // Nothing about the new field is answered, so the page finds it in the types it reads after the
  // reload.
  addFieldFromEditor(repo, textArg(args, "type_id"), objectArg(args, "field"));
  ctx.app.reloadTypes();
  return nullptr;
}

Json changeTypeField(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // One operation serves the three actions named in its declaration: hiding a field, showing it
  // and adding an option. The word and its payload go on unread, so a new action needs support in
  // applyTypeChange and its name in the declared type. `field_code` is required in the payload,
  // while `option` may be absent.
  applyTypeChange(repo, textArg(args, "type_id"), textArg(args, "action"), objectArg(args, "payload"));
  ctx.app.reloadTypes();
  return nullptr;
}

Json typeProposals(RpcContext& ctx, const Json& args) {
  // The default applies when `status` is absent; a status that was sent goes on as it is.
  return listTypeProposals(ctx.app.repo(), optionalTextArg(args, "status").value_or("pending"));
}

Json decideTypeProposalOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // Accepting and refusing share this path, and the types are reloaded after both: a type's card
  // lists its proposals, so a refusal changes what the card shows as well.
  decideTypeProposal(repo, textArg(args, "id"), boolArg(args, "accept"));
  ctx.app.reloadTypes();
  return nullptr;
}

// Dictionary ------------------------------------------------------------------------------------

Json dictionaryChipsOp(RpcContext& ctx, const Json&) { return dictionaryChips(ctx.app.repo()); }

Json dictionaryItemsOp(RpcContext& ctx, const Json& args) {
  // An absent query becomes an empty string, so dictionaryItems gets text in either case and has
  // no separate "no query" form to handle.
  return dictionaryItems(ctx.app.repo(), textArg(args, "type_id"), optionalTextArg(args, "query").value_or(""));
}

// Covers the items of all the program's types at once, so there is no type id to check;
// itemsOfTypeOp is the narrower call that does check one.
Json listItemsOp(RpcContext& ctx, const Json&) { return listItems(ctx.app.repo()); }

Json itemsOfTypeOp(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  return itemsOfType(repo, ownTypeId(repo, args));
}

Json itemEditor(RpcContext& ctx, const Json& args) {
  // One form serves new and existing items. An absent `id` is passed as an empty string and stands
  // for a new item, which takes `name` as its first name; the type is required in both cases,
  // because the form's fields depend on it.
  return itemEditorForm(ctx.app.repo(), textArg(args, "type_id"), optionalTextArg(args, "id").value_or(""),
                        optionalTextArg(args, "name").value_or(""));
}

Json openDictionaryItemOp(RpcContext& ctx, const Json& args) {
  // Needs the item's id alone, for callers that do not know its type. The type comes back in the
  // answer, which is why the declared shape makes `type_id` required here while ItemEditorData
  // leaves it optional.
  return openDictionaryItem(ctx.app.repo(), textArg(args, "id"));
}

Json saveItem(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The `id` inside the form may be null, so the same operation stores new items and edited ones.
  // The whole stored row is returned, though the table promises the page no more than its `id`.
  Row item = saveItemFromEditor(repo, objectArg(args, "form"));
  ctx.app.bumpDataRev();
  return item;
}

Json deleteItemOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The revision below moves after a delete that went through; an exception from it skips the
  // bump, so the views are not told to re-read for nothing.
  deleteDictionaryItem(repo, textArg(args, "id"));
  ctx.app.bumpDataRev();
  return nullptr;
}

Json setItemPortionOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The whole args object goes on because `portion_amount` may be a string or a number and either
  // portion key may be absent. Picking them out here would lose the difference between "absent"
  // and "blank".
  setDictionaryItemPortion(repo, textArg(args, "id"), args);
  ctx.app.bumpDataRev();
  return nullptr;
}

Json similarItemsOp(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  // `except_id` names one item to leave out, so that an item being renamed need not be offered as
  // similar to itself. For a new item there is no such id and the option stays an empty string.
  SimilarOptions options{.except_id = optionalTextArg(args, "except_id").value_or("")};
  return similarItems(repo, ownTypeId(repo, args), textArg(args, "query"), options);
}

// Household measures ----------------------------------------------------------------------------

Json measuresOp(RpcContext& ctx, const Json&) { return measureRows(ctx.app.repo()); }

Json saveMeasureOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // The arguments themselves are the form, and they include no id. Whether a row is added or an
  // existing one changed is left to saveMeasureFromForm, and the id it returns is how the page can
  // address the measure later, for instance in deleteMeasure.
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

// Shapes refer to each other by name inside plain text: MainChartChoices mentions "Choice[]", and
// programOperations mentions "MainChartChoices". The C++ compiler does not check these names, so
// renaming a shape means changing each text that uses it. The fields are string views, which is
// fine for the literals here; a shape put together in a temporary std::string would leave a
// dangling view.
std::vector<RpcShape> programShapes() {
  return {
      // The state's program row; the page owns its type.
      {"ProgramRow", "{ id: string; name: string }", "", "../lib/types"},
      {"Choice", "{ code: string; label: string }"},
      {"MainChartChoices", "{ current: string; choices: Choice[] }"},
      {"ProgramPrompt", "{ body: string; revisions: number; revisionsText: string }"},
      {"ChatCommandForm", "{ name: string; kind: 'insert' | 'send'; desc: string; text: string }",
       "One own command of the chat's \"/\" menu: `insert` puts the text into the input, `send` sends it at once."},
      {"ChatPresetsForm", "{ placeholder: string; hint: string; commands: ChatCommandForm[] }",
       "The chat presets of the program as the editor shows and saves them."},
      {"ProgramRule", "{ id: string; text: string }"},
      {"ProgramsOverview", R"({
        programs: Array<{ id: string; name: string; description: string; current: boolean }>
        templates: Array<{ code: string; name: string }>
        canDelete: boolean; confirmDelete: string
      })"},
      {"ExportPart", "{ key: string; label: string; personal: boolean; goes: boolean; hits: string[] }"},
      {"ExportPreview", "{ text: string; fileName: string; summary: string; parts: ExportPart[]; withheld: string[] }"},
      {"FormulaEditorData", R"({
        title: string; mulChoices: Array<{ code: string; name: string }>
        byChoices: Array<{ code: string; name: string; options: string[] }>
        mul: string; by: string; weights: Record<string, string>; hasFormula: boolean
      })"},
      {"FieldCard", R"({
        id: string; code: string; name: string; hidden: boolean; required: boolean; caption: string; formula: string
        inJournal: boolean; short: string; shortPlaceholder: string; numeric: boolean
        formulaButton?: string; formulaTitle?: string; formulaEditor?: FormulaEditorData
      })"},
      {"TypeSettings", R"({
        in_filter: boolean; in_all: boolean; chart: string; band_low: string; band_high: string; hint: string
        combine: boolean; active: boolean
      })"},
      {"TypeCard", R"({
        id: string; code: string; name: string; status: 'active' | 'proposed' | 'hidden' | string; summary: string
        itemsText: string; dictLink: string; author: string; proposals: Array<{ id: string; text: string }>
        fields: FieldCard[]; settings: TypeSettings; chartKinds: Array<{ kind: string; label: string }>
        bandUnit: string; combineLabel: string; componentNote: string
      })"},
      {"TypesEditorData", "{ types: TypeCard[]; kinds: Array<{ kind: string; label: string }> }"},
      {"TypeChanges", R"({
        name?: string; in_filter?: boolean; in_all?: boolean; chart?: string; band_low?: string; band_high?: string
        hint?: string; combine?: boolean; status?: 'active' | 'hidden'
      })", "The type settings the editor writes; text values are read by the core."},
      {"NewField", "{ code: string; name: string; kind: string; unit: string; options: string }"},
      {"FormulaForm", "{ mul: string; by: string; k: Record<string, string> }"},
      {"DictionaryChips", R"({
        chips: Array<{ type_id: string; code: string; name: string; label: string }>
        measures: { label: string }; initial: string | null
      })"},
      {"DictionaryRow", "{ id: string; name: string; aliases: string; line: string; source: string; uses: number }"},
      {"ItemForm", R"({
        type_id: string; id: string | null; name: string; aliases: string; basis_amount: string; basis_unit: string
        portion_name: string; portion_amount: string; data: Record<string, string>
      })"},
      {"ItemEditorData", R"({
        form: ItemForm; fields: Array<{ code: string; label: string }>; composed: boolean; units: string[]
        portionLabels: Record<string, string>; confirmDelete: string; type_id?: string
      })"},
      {"MeasureForm", "{ name: string; amount: string; unit: string; verified: boolean; note: string }"},
      {"MeasureRow", "{ id: string; name: string; line: string; verified: boolean; tag: string; confirmDelete: string; form: MeasureForm }"},
      {"SimilarItem", "{ id: string; name: string; score: number }", "An item like the name being typed, best first."},
  };
}

// An entry is the name, the handler, the declared arguments and the result. `arg` marks a required
// argument and `opt` one that may be absent, so a handler needs a fallback for the latter, as
// importProgram has for `switch`. The announcements are plain text beside the handler: one that
// calls bumpDataRev lists "dataRev", one that switches programs lists "state, epoch". Change the
// handler and its entry together.
std::vector<RpcOperation> programOperations() {
  // Shared by the seven operations whose handlers end in reloadTypes, so that their announcements
  // stay alike. It points to a literal, so the string view made from it stays valid after this
  // function returns.
  const char* types = "state";
  return {
      {"updateProgram", updateProgram,
       {opt("name", ArgKind::Text), opt("description", ArgKind::Text, 2000), opt("main_chart", ArgKind::Text, 200)},
       writes("ProgramRow", "dataRev, state", "the program row as stored (a blank name keeps the old one)")},
      {"mainChartChoices", mainChart, {}, reads("MainChartChoices")},
      {"programPrompt", programPromptOp, {}, reads("ProgramPrompt")},
      {"saveProgramPrompt", saveProgramPromptOp, {arg("body", ArgKind::Text)}, writes("ProgramPrompt", "dataRev")},
      {"programPromptRevisions", programPromptRevisions, {},
       reads("Record<string, unknown>[]", "revisions of the `chat` prompt, newest first")},
      {"chatPresets", chatPresetsOp, {}, reads("ChatPresetsForm")},
      {"saveChatPresets", saveChatPresetsOp,
       {opt("placeholder", ArgKind::Text, 1000), opt("hint", ArgKind::Text, 5000),
        arg("commands", ArgKind::Array).as("ChatCommandForm[]")},
       writes("ChatPresetsForm", "dataRev",
              "drops rows with neither name nor text, strips a leading \"/\" and spaces from names, refuses with every "
              "problem naming the row (\"Команда 2: …\")")},
      {"programRules", programRules, {}, reads("ProgramRule[]")},
      {"addProgramRule", addProgramRuleOp, {arg("text", ArgKind::Text)}, writes("{ id: string }", "dataRev")},
      {"deleteProgramRule", deleteProgramRule, {arg("id", ArgKind::Id)}, writes("void", "dataRev")},
      {"programsOverview", programsOverviewOp, {}, reads("ProgramsOverview")},
      {"createProgram", createProgram, {arg("template", ArgKind::Text, 100)},
       writes("{ id: string }", "state, epoch", "the new program becomes current; the state event re-creates the views")},
      {"deleteProgram", deleteProgram, {arg("id", ArgKind::Id)}, writes("void", "state, epoch")},
      {"exportProgram", exportProgram,
       {opt("withhold", ArgKind::Array, 200).as("string[]"), opt("goals", ArgKind::Bool), opt("quick", ArgKind::Bool)},
       reads("ExportPreview", "the file's text with the summary and the personal hits of each part")},
      {"saveExport", saveExport, {arg("text", ArgKind::Text, kProgramFileChars)},
       writes("{ path: string }", "", "into the Downloads folder under the program's file name")},
      {"importProgramQuestion", importProgramQuestion,
       {arg("text", ArgKind::Text, kProgramFileChars), arg("source", ArgKind::Text, 10).as("'file' | 'text'")},
       reads("{ name: string; question: string }", "what the import would create, asked before anything is written")},
      {"importProgram", importProgram, {arg("text", ArgKind::Text, kProgramFileChars), opt("switch", ArgKind::Bool)},
       writes("{ id: string; note: string | null }", "state, epoch", "`note` is said when the program in use stayed (`switch` false)")},
      {"typesEditor", typesEditor, {}, reads("TypesEditorData")},
      {"addType", addTypeOp,
       {arg("code", ArgKind::Text, 200), arg("name", ArgKind::Text), opt("has_items", ArgKind::Bool)},
       writes("{ id: string }", types)},
      {"updateType", updateTypeOp, {arg("id", ArgKind::Id), arg("changes", ArgKind::Object).as("TypeChanges")},
       writes("void", types)},
      {"setFieldJournal", setFieldJournalOp,
       {arg("id", ArgKind::Id), opt("in_journal", ArgKind::Bool), opt("short", ArgKind::Text, 200)}, writes("void", types)},
      {"setFieldFormula", setFieldFormulaOp, {arg("id", ArgKind::Id), opt("formula", ArgKind::Object).as("FormulaForm")},
       writes("void", types, "no formula takes the field's formula away")},
      {"addTypeField", addTypeField, {arg("type_id", ArgKind::Id), arg("field", ArgKind::Object).as("NewField")},
       writes("void", types)},
      {"changeTypeField", changeTypeField,
       {arg("type_id", ArgKind::Id), arg("action", ArgKind::Text, 50).as("'hide_field' | 'show_field' | 'add_option'"),
        arg("payload", ArgKind::Object).as("{ field_code: string; option?: string }")},
       writes("void", types)},
      {"typeProposals", typeProposals, {opt("status", ArgKind::Text, 20)},
       reads("Record<string, unknown>[]", "`status` none = pending")},
      {"decideTypeProposal", decideTypeProposalOp, {arg("id", ArgKind::Id), arg("accept", ArgKind::Bool)},
       writes("void", types)},
      {"dictionaryChips", dictionaryChipsOp, {}, reads("DictionaryChips")},
      {"dictionaryItems", dictionaryItemsOp, {arg("type_id", ArgKind::Id), opt("query", ArgKind::Text, 500)},
       reads("DictionaryRow[]")},
      {"listItems", listItemsOp, {}, reads("Record<string, unknown>[]", "every item of the program's types")},
      {"itemsOfType", itemsOfTypeOp, {arg("type_id", ArgKind::Id)}, reads("Record<string, unknown>[]")},
      {"itemEditor", itemEditor, {arg("type_id", ArgKind::Id), opt("id", ArgKind::Id), opt("name", ArgKind::Text, 500)},
       reads("ItemEditorData", "a new item when no `id`, named `name`")},
      {"openDictionaryItem", openDictionaryItemOp, {arg("id", ArgKind::Id)},
       reads("ItemEditorData & { type_id: string }")},
      {"saveItem", saveItem, {arg("form", ArgKind::Object).as("ItemForm")}, writes("{ id: string }", "dataRev", "the item as stored")},
      {"deleteItem", deleteItemOp, {arg("id", ArgKind::Id)}, writes("void", "dataRev")},
      {"setItemPortion", setItemPortionOp,
       {arg("id", ArgKind::Id), opt("portion_amount", ArgKind::Any, 50).as("string | number"),
        opt("portion_name", ArgKind::Text)},
       writes("void", "dataRev")},
      {"similarItems", similarItemsOp,
       {arg("type_id", ArgKind::Id), arg("query", ArgKind::Text, 500), opt("except_id", ArgKind::Id)},
       reads("SimilarItem[]")},
      {"measures", measuresOp, {}, reads("MeasureRow[]")},
      {"saveMeasure", saveMeasureOp,
       {arg("name", ArgKind::Text), opt("amount", ArgKind::Any, 50).as("string | number"), arg("unit", ArgKind::Text, 50),
        opt("verified", ArgKind::Bool), opt("note", ArgKind::Text, 2000)},
       writes("{ id: string }", "dataRev")},
      {"deleteMeasure", deleteMeasureOp, {arg("id", ArgKind::Id)}, writes("void", "dataRev")},
  };
}

}  // namespace velun
