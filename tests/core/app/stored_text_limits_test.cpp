// Every writer of the diary (the page's operations, the local API, the assistant's tools) handed a text
// one character longer than its column keeps: each refuses in the same words and writes nothing. The
// lists at the end name every other operation and tool, so a new writer has to join a case or say here
// why it stores no text of its own.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/api/api_operations.hpp"
#include "core/api/api_tools.hpp"
#include "core/app/app_core.hpp"
#include "core/assistant/report_definitions.hpp"
#include "core/assistant/tools/tool_catalogue.hpp"
#include "core/assistant/tools/tool_dispatch.hpp"
#include "core/common/errors.hpp"
#include "core/storage/chat_messages.hpp"
#include "core/storage/text_limits.hpp"
#include "support/diary_digest.hpp"
#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"

namespace velun {
namespace {

using testing::diaryDigest;

// One writer paired with one column it can fill. The same writer may appear in several rows, one
// for each column, as updateProgram does for name and description. Everything in args except the
// long text should be acceptable, or the writer would refuse for another reason and the words
// would not match.
struct Case {
  std::string writer;  // operation or tool
  std::string table;
  std::string column;
  Json args;  // "@" stands for the over-long text, "#name" for a row made beforehand
  // The default letter takes two bytes in UTF-8, so a limit counted in bytes would show itself as
  // a different length. The row for a new report code uses a Latin "a" instead.
  std::string letter = "я";  // what the over-long text is made of
};

// Finds the limit by table and column in the list the program itself uses, so the tests hold no
// numbers of their own. If a limit changes, the texts change length with it.
const TextLimit& limitOf(const std::string& table, const std::string& column) {
  for (const TextLimit& limit : storedTextLimits()) {
    if (limit.table == table && limit.column == column) return limit;
  }
  // A row that names a column without a limit is a mistake in the table of cases, so it stops the
  // test with the name of the column.
  throw std::logic_error("no limit on " + table + "." + column);
}

// Gets the expected words by giving the same text straight to the common check. The cases
// therefore never spell out a message, and a change of wording needs no change here.
std::string refusalOf(const std::string& table, const std::string& column, const std::string& text) {
  try {
    checkStoredText(table, column, text);
  } catch (const UserError& error) {
    return error.what();
  }
  // Reached when the text fits and the check does not throw.
  return "";
}

// Counts pieces and not bytes: 201 times "я" is 201 characters and 402 bytes, which is what the
// reserve allows for.
std::string repeated(const std::string& piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t count = 0; count < times; ++count) text += piece;
  return text;
}

// Operations of the page, called by name as the page calls them. Numbers often travel as strings
// here, such as "250" or "6", while the API and tool rows below send real numbers.
const std::vector<Case>& pageCases() {
  // In the importProgram row, "dumped" marks an object that filled() turns into a JSON string
  // after the long text has gone in, because that operation takes its file as text. Written as a
  // string from the start, the "@" inside it would not be found.
  static const std::vector<Case> cases = {
      {"sendChatReply", "messages", "text", {{"text", "@"}}},
      {"deferChatReply", "messages", "text", {{"text", "@"}}},
      {"addProgramRule", "rules", "text", {{"text", "@"}}},
      {"addAppRule", "rules", "text", {{"text", "@"}}},
      {"addPersonalRule", "rules", "text", {{"text", "@"}}},
      {"addHypothesis", "hypotheses", "title", {{"title", "@"}}},
      {"saveHypothesis", "hypotheses", "basis", {{"id", "#hypothesis"}, {"status", "testing"}, {"basis", "@"}}},
      {"reminderAdd", "reminders", "text", {{"time", "23:59"}, {"text", "@"}}},
      {"updateProgram", "profiles", "name", {{"name", "@"}}},
      {"updateProgram", "profiles", "description", {{"description", "@"}}},
      {"addType", "types", "name", {{"code", "pulse_x"}, {"name", "@"}}},
      {"updateType", "types", "hint", {{"id", "#type"}, {"changes", {{"hint", "@"}}}}},
      {"addTypeField", "type_fields", "name", {{"type_id", "#type"}, {"field", {{"code", "x"}, {"name", "@"}, {"kind", "int"}}}}},
      {"setFieldJournal", "type_fields", "short", {{"id", "#field"}, {"short", "@"}}},
      {"saveMeasure", "measures", "name", {{"name", "@"}, {"amount", "250"}, {"unit", "мл"}}},
      {"saveMeasure", "measures", "note", {{"name", "кружка"}, {"amount", "250"}, {"unit", "мл"}, {"note", "@"}}},
      {"saveItem", "items", "name",
       {{"form", {{"type_id", "#food"}, {"name", "@"}, {"basis_amount", "100"}, {"basis_unit", "г"}, {"data", {{"carbs", "1"}}}}}}},
      {"setItemPortion", "items", "portion_name", {{"id", "#item"}, {"portion_name", "@"}}},
      {"saveProgramPrompt", "prompt_revisions", "body", {{"body", "@"}}},
      {"goalAdd", "goals", "title", {{"title", "@"}, {"type", "smoke"}, {"kind", "daily"}, {"op", "<="}, {"target", 20}}},
      {"addQuickButton", "quick_buttons", "label", {{"button", {{"label", "@"}, {"events", {{{"type", "glucose"}}}}}}}},
      {"addJournalRecord", "events", "note",
       {{"record", {{"type", "glucose"}, {"fields", {{"value", "6"}}}, {"note", "@"}}}}},
      {"correctJournalRecord", "events", "note",
       {{"id", "#event"}, {"record", {{"type", "glucose"}, {"fields", {{"value", "6"}}}, {"note", "@"}}}}},
      {"documentSave", "document_revisions", "body", {{"id", "#document"}, {"body", "@"}}},
      {"documentRename", "documents", "title", {{"id", "#document"}, {"title", "@"}}},
      {"acceptProposedType", "types", "name",
       {{"proposal", {{"code", "pulse_y"}, {"name", "@"}, {"fields", {{{"code", "v"}, {"name", "Пульс"}, {"kind", "int"}}}}}}}},
      {"importProgram", "types", "name",
       {{"text", {{"dumped", {{"format", "velunor-profile"}, {"profile", {{"name", "Перенос"}}},
                              {"types", {{{"code", "pulse_z"}, {"name", "@"}, {"fields", Json::array()}}}}}}}}}},
      {"saveQuickButtons", "quick_buttons", "label", {{"buttons", {{{"id", "#button"}, {"label", "@"}}}}}},
      {"reportEditorSave", "prompt_revisions", "reason", {{"code", "#report"}, {"form", "#reportForm"}, {"reason", "@"}}},
      {"reportEditorSaveAs", "prompts", "code", {{"form", "#reportForm"}, {"newCode", "@"}}, "a"},
  };
  return cases;
}

// Operations of the local API. Those that want proof of the person's words carry both user_text
// and a quote that occurs in it, so the length of the text is what remains to be refused.
const std::vector<Case>& apiCases() {
  // An event in good order, used by the quick_button row. It must be declared before the list,
  // which copies it while being built.
  static const Json sugar = {{"type", "glucose"}, {"fields", {{"value", 6.1}}}, {"quote", "сахар 6,1"}};
  static const std::vector<Case> cases = {
      {"record_events", "events", "note",
       {{"user_text", "сахар 6,1"}, {"events", {{{"type", "glucose"}, {"fields", {{"value", 6.1}}}, {"quote", "сахар 6,1"}, {"note", "@"}}}}}},
      {"fix_events", "events", "note", {{"user_text", "сахар 6,1"}, {"fixes", {{{"id", "#event"}, {"note", "@"}, {"quote", "сахар 6,1"}}}}}},
      {"remind", "reminders", "text", {{"in_minutes", 30}, {"text", "@"}}},
      {"save_measure", "measures", "name", {{"name", "@"}, {"amount", 250}, {"unit", "мл"}}},
      {"set_hypothesis", "hypotheses", "title", {{"title", "@"}, {"status", "testing"}}},
      {"add_rule", "rules", "text", {{"text", "@"}, {"user_text", "запомни"}, {"quote", "запомни"}}},
      {"predict", "predictions", "criteria", {{"type", "glucose"}, {"low", 5}, {"high", 7}, {"criteria", "@"}}},
      {"link_evidence", "evidence", "note",
       {{"hypothesis_id", "#hypothesis"}, {"links", {{{"event_id", "#event"}, {"role", "for"}, {"note", "@"}}}}}},
      {"save_prompt", "prompt_revisions", "body", {{"code", "notes"}, {"body", "@"}, {"reason", "проверка"}}},
      {"save_document", "document_revisions", "body", {{"id", "#document"}, {"body", "@"}, {"reason", "проверка"}}},
      {"edit_document", "document_revisions", "body",
       {{"id", "#document"}, {"old", "План"}, {"new", "@"}, {"reason", "проверка"}}},
      {"save_scan", "document_revisions", "body", {{"title", "Анализ"}, {"text", "@"}}},
      {"goal", "goals", "title",
       {{"action", "add"}, {"title", "@"}, {"kind", "daily"}, {"type", "smoke"}, {"op", "<="}, {"target", 20},
        {"user_text", "запомни"}, {"quote", "запомни"}}},
      {"quick_button", "quick_buttons", "label",
       {{"action", "add"}, {"label", "@"}, {"user_text", "сделай кнопку"}, {"quote", "сделай кнопку"}, {"events", {sugar}}}},
      {"save_items", "items", "name",
       {{"type", "food"}, {"items", {{{"name", "@"}, {"data", {{"carbs", 1}}}, {"basis_amount", 100}, {"basis_unit", "г"}}}}}},
      {"save_measure", "measures", "note", {{"name", "кружка"}, {"amount", 250}, {"unit", "мл"}, {"note", "@"}}},
      {"propose_type_change", "type_proposals", "reason",
       {{"type", "glucose"}, {"action", "add_option"}, {"field_code", "context"}, {"option", "ночью"}, {"reason", "@"}}},
  };
  return cases;
}

// The assistant's tools. Many rows repeat the API ones but leave out user_text: here the person's
// words come from the context that refusalFrom() builds, and the quotes have to occur in that
// message.
const std::vector<Case>& toolCases() {
  // In edit_document the old text «План» has to be present in the document, which is why SetUp()
  // saves the body "# План".
  static const std::vector<Case> cases = {
      {"record_events", "events", "note",
       {{"events", {{{"type", "glucose"}, {"fields", {{"value", 6.1}}}, {"quote", "сахар 6,1"}, {"note", "@"}}}}}},
      {"fix_events", "events", "note", {{"fixes", {{{"id", "#event"}, {"note", "@"}, {"quote", "сахар 6,1"}}}}}},
      {"predict", "predictions", "criteria", {{"type", "glucose"}, {"low", 5}, {"high", 7}, {"criteria", "@"}}},
      {"set_hypothesis", "hypotheses", "title", {{"title", "@"}, {"status", "testing"}}},
      {"save_measure", "measures", "name", {{"name", "@"}, {"amount", 250}, {"unit", "мл"}}},
      {"link_evidence", "evidence", "note",
       {{"hypothesis_id", "#hypothesis"}, {"links", {{{"event_id", "#event"}, {"role", "for"}, {"note", "@"}}}}}},
      {"edit_document", "document_revisions", "body", {{"id", "#document"}, {"old", "План"}, {"new", "@"}}},
      {"propose_type_change", "type_proposals", "reason",
       {{"type", "glucose"}, {"action", "add_option"}, {"field_code", "context"}, {"option", "ночью"}, {"reason", "@"}}},
      {"remind", "reminders", "text", {{"in_minutes", 30}, {"text", "@"}}},
      {"quick_button", "quick_buttons", "label",
       {{"action", "add"}, {"label", "@"}, {"quote", "сделай кнопку"}, {"events", {{{"type", "glucose"}}}}}},
      {"add_rule", "rules", "text", {{"text", "@"}, {"quote", "запомни"}}},
      {"goal", "goals", "title", {{"action", "add"}, {"title", "@"}, {"kind", "daily"}, {"type", "smoke"}, {"op", "<="}, {"target", 20},
                                  {"quote", "запомни"}}},
      {"save_item", "items", "name", {{"type", "food"}, {"name", "@"}, {"data", {{"carbs", 1}}}, {"basis_amount", 100}, {"basis_unit", "г"}}},
  };
  return cases;
}

// Operations of the page that store no text the person or a model typed: reads, switches, deletions,
// numbers and choices among fixed values, and texts kept elsewhere with limits of their own (settings).
const std::set<std::string> kPageWithoutStoredText = {
    "apiSettings", "saveApiSettings", "apiKey", "newApiKey", "chatModelMenu", "refreshChatModels", "chooseChatModel",
    "chatModelChip", "chatView", "chatMessages", "chatCommand", "newChatSession", "compactChat", "parseQueuedReplies", "chatAnswerSoFar",
    "setAiMode", "queueWake", "streamLog", "saveStreamLog", "aiSettings", "saveAiSettings", "loadModelList",
    "checkAiConnection", "clearManagedConnection", "documentsList", "documentOpen", "documentCreate", "documentDelete",
    "documentRevisions", "documentCompare", "documentRestore", "documentPreview", "documentPrint", "documentSavePdf",
    "goalsView", "goalsStrip", "goalAct", "journalView", "journalCharts", "journalStep", "journalForm",
    "deleteJournalRecord", "quickButtonOffer", "makeQuickButton", "quickSettings", "setQuickIcons", "pressQuickButton",
    "undoQuickButton", "aboutMe", "routeLink", "mainChartChoices", "programPrompt", "programPromptRevisions",
    "chatPresets", "programRules", "deleteProgramRule", "programsOverview", "createProgram", "deleteProgram",
    "exportProgram", "importProgramQuestion", "saveExport", "typesEditor", "setFieldFormula", "changeTypeField", "typeProposals",
    "decideTypeProposal", "dictionaryChips", "dictionaryItems", "listItems", "itemsOfType", "itemEditor",
    "openDictionaryItem", "deleteItem", "similarItems", "measures", "deleteMeasure", "remindersBell", "reminderAck",
    "reminderSnooze", "reminderCancel", "remindersRefresh", "notifySettings", "saveNotifySettings", "saveAutostart",
    "testNotification",
    "reportsOverview", "reportsList", "reportPage", "reportComment", "reportSave", "reportEditor", "reportEditorCheck",
    "reportEditorParse", "reportEditorRevert", "reportEditorDelete", "appState", "switchProgram", "setTestMode",
    "saveReport", "openUrl", "openPath", "pageReady", "pagePlace", "pageZoom", "dictate", "speechSettings", "saveSpeechSettings", "speechCheck",
    "syncStatus", "syncSettings", "saveSyncServer", "syncCreate", "syncJoin", "syncSwitch", "syncRun", "syncLeave",
    "updateCheckPage", "updateDismiss", "aboutInfo", "updateCheckForce", "versionsView", "versionsPanel",
    "hypothesisDetail", "pinHypothesis", "unlinkEvidence", "appRules", "deleteAppRule", "personalRules",
    "deletePersonalRule", "chatDraft", "saveChatDraft", "saveDocumentDraft", "discardDocumentDraft",
};

// Forms whose texts each meet a tighter limit of their own arguments first; the record they make is held
// to its stored limit as a whole all the same. The kept place is a section and a period from fixed lists
// and a filter held to 200 characters.
const std::set<std::string> kPageHeldByTheirArguments = {"saveAboutMe", "saveChatPresets", "savePagePlace"};

// Holds writing operations alone, since the test skips API operations that are not marked as
// writes. A new one that writes text belongs in apiCases() instead.
const std::set<std::string> kApiWritesWithoutStoredText = {
    "parse_pending", "mark_parsed", "delete_events", "delete_item", "propose_type", "cancel_reminder",
    "delete_prompt", "shop_parsers_update", "save_search_result", "void_prediction", "set_rule_scope",
    "import_predictions", "update_about_me", "delete_rule",
};

// The catalogue is walked without a filter, so tools that only read, such as read_journal and
// list_items, are named here too. save_scan is a case among the API rows and a member of this list
// for the tools: the two adapters are counted separately.
const std::set<std::string> kToolsWithoutStoredText = {
    "void_prediction", "delete_events", "delete_rule", "cancel_reminder", "web_search", "shop_search",
    "save_search_result", "read_journal", "list_items", "read_document", "propose_type", "update_about_me", "save_scan",
};

// Prepares one row of each kind the cases refer to, then sends every case through its adapter and
// compares the diary before and after. The rows are shared by all cases of a test, which works
// because a refused call must leave them untouched.
class StoredTextLimits : public ::testing::Test {
 protected:
  // The order follows the needs of the rows: types before the item and the field, the document
  // before its body, the reports before the editor's form. Each id is kept under the # name the
  // cases use.
  void SetUp() override {
    app.start();
    Repository repo = app.repo();
    Database& db = repo.db();
    // A type is looked up by the current program as well as by code, since types belong to a
    // profile.
    ids["#type"] = db.scalar("SELECT id FROM types WHERE profile_id = ? AND code = 'glucose'", {repo.profileId()});
    ids["#food"] = db.scalar("SELECT id FROM types WHERE profile_id = ? AND code = 'food'", {repo.profileId()});
    // Any field of the type will do, because the case merely needs a field whose short name can be
    // set.
    ids["#field"] = db.scalar("SELECT id FROM type_fields WHERE type_id = ? LIMIT 1", {ids["#type"]});
    ids["#event"] = call("addJournalRecord", {{"record", {{"type", "glucose"}, {"fields", {{"value", "6,1"}}}}}})["id"];
    ids["#document"] = call("documentCreate", {{"role", "note"}})["id"];
    (void)call("documentSave", {{"id", ids["#document"]}, {"body", "# План"}});
    (void)call("addHypothesis", {{"title", "кофе поднимает сахар"}});
    // Read from the table after the call; the query has no condition, so it counts on this being
    // the diary's one hypothesis.
    ids["#hypothesis"] = db.scalar("SELECT id FROM hypotheses LIMIT 1");
    ids["#item"] = call("saveItem", {{"form", {{"type_id", ids["#food"]}, {"name", "Кола"}, {"basis_amount", "100"},
                                               {"basis_unit", "мл"}, {"data", {{"carbs", "10"}}}}}})["id"];
    ids["#button"] = call("addQuickButton", {{"button", {{"label", "Чай"}, {"events", {{{"type", "glucose"}}}}}}})["id"];
    (void)seedReports(repo);
    // The code is fixed text, but the report behind it is there only after seedReports(), which
    // has to run before the editor is asked for its form.
    ids["#report"] = "report:day";
    // The complete form is kept, so the cases hand back everything the editor gave and add one
    // long text beside it.
    ids["#reportForm"] = call("reportEditor", {{"code", ids["#report"]}})["form"];
    ids["#reportForm"]["title"] = "День по-новому";  // a form with no change is not saved at all
    // This message contains all the quotes the tool cases use: «сахар 6,1», «запомни» and «сделай
    // кнопку». A new tool case with another quote needs its words added here and in the context
    // below.
    anchor = addMessage(repo, "user", "сахар 6,1, запомни, сделай кнопку");
  }

  Json call(const std::string& name, const Json& args) { return testing::callRpc(app, platform, name, args); }

  // The case's arguments with its over-long text and the rows made beforehand.
  Json filled(const Json& args, const std::string& text) {
    // Strings are replaced when they match as a whole. "@" becomes the long text, a known # name
    // becomes the stored id or form, and another string such as "мл" is returned as it is.
    if (args.is_string()) {
      const std::string value = args.get<std::string>();
      if (value == "@") return text;
      // The stored value is returned without a further pass, so an "@" inside a prepared form
      // would stay as it is.
      if (ids.contains(value)) return ids[value];
      return args;
    }
    // Numbers, booleans and null hold no placeholders and end the recursion.
    if (!args.is_structured()) return args;
    // The inner object is filled first and serialised second: {"dumped": {"name": "@"}} becomes a
    // string that already contains the long name, correctly escaped.
    if (args.is_object() && args.contains("dumped")) return filled(args["dumped"], text).dump();
    Json out = args;
    // Works for objects and arrays alike; value refers to the element inside the copy, so the
    // assignment changes out and leaves the case's own arguments alone.
    for (auto& [key, value] : out.items()) value = filled(value, text);
    return out;
  }

  // What the writer said, '' when it wrote.
  std::string refusalFrom(const std::string& adapter, const Case& c, const Json& args) {
    Repository repo = app.repo();
    try {
      if (adapter == "page") {
        (void)call(c.writer, args);
      } else if (adapter == "api") {
        (void)runApiOperation(repo, c.writer, args, "проверка");
      } else {
        // The context carries the person's words and the id of the stored message that holds them,
        // in place of the user_text the API rows send.
        ToolContext context = apiToolContext(repo, {"сахар 6,1, запомни, сделай кнопку", anchor, false});
        ToolCall tool;
        tool.id = "c1";
        tool.name = c.writer;
        tool.args = args;
        const DispatchedCall done = dispatchToolCall(tool, context);
        // A tool that succeeds also has content, so it is replaced by an empty string; otherwise
        // its ordinary answer would be taken for a refusal.
        return done.result.failed ? done.result.content : "";
      }
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }

  // Takes each case through the same steps: build the text, ask the common check for its words,
  // take a digest, make the call, compare both. The expectations do not stop the loop, so one run
  // lists all the failing writers.
  void walk(const std::string& adapter, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // Names the adapter, writer and column in any failure below, as the checks themselves are
      // the same for all rows.
      SCOPED_TRACE(adapter + " " + c.writer + " → " + c.table + "." + c.column);
      // One character over is the smallest text that must be refused: with a limit of 200 it has
      // 201 characters. A far longer text would not notice a limit that is off by a few.
      const std::string text = repeated(c.letter, limitOf(c.table, c.column).maxChars + 1);
      const std::string expected = refusalOf(c.table, c.column, text);
      Database& db = app.repo().db();
      // Taken anew for each case, so a writer that did store something fails its own row and does
      // not make the following rows fail as well.
      const std::string before = diaryDigest(db);
      const std::string said = refusalFrom(adapter, c, filled(c.args, text));
      // Searches for the words inside the answer, which leaves an adapter free to put its own text
      // around them. The failure message is cut short because an answer may repeat the long text.
      EXPECT_NE(said.find(expected), std::string::npos) << said.substr(0, 400);
      EXPECT_EQ(diaryDigest(db), before) << "something was written";
    }
  }

  // Declared before the application so that the zone is in force while it is built and until it is
  // destroyed.
  testing::ScopedTimeZone zone{testing::kMoscow};
  testing::TempDir dir;
  AppCore app{{.dataDir = dir.path()}};
  testing::NoDesktop platform;
  // A Json object and not a map, since it holds ids as strings and the report's form as an object;
  // filled() copies either into the arguments.
  Json ids = Json::object();
  std::string anchor;
};

// All three walks share one diary and the rows from SetUp(), so the page's refusals must leave
// them fit for the API and the tools.
TEST_F(StoredTextLimits, EveryWriterRefusesATextOverItsLimitInTheSameWordsAndWritesNothing) {
  walk("page", pageCases());
  walk("api", apiCases());
  walk("tool", toolCases());
}

TEST_F(StoredTextLimits, EveryOperationAndToolIsWalkedOrSaysWhyItStoresNoText) {
  // A set, because a writer with several columns has several rows but must count once in the sums
  // below.
  std::set<std::string> walked;
  for (const Case& c : pageCases()) walked.insert(c.writer);
  for (const RpcOperation& op : rpcOperations()) {
    const std::string name(op.name);
    // The sum must be exactly 1. A new operation that nobody has placed gives 0, and one that is
    // both a case and a list member gives 2; savePagePlace, for example, counts 0 + 0 + 1.
    EXPECT_TRUE(walked.count(name) + kPageWithoutStoredText.count(name) + kPageHeldByTheirArguments.count(name) == 1)
        << "page operation " << name << ": a case, or a place in one list";
  }
  // Emptied between the adapters, since some names occur in more than one: add_rule as a page case
  // must not be able to stand for the API's or a tool's.
  walked.clear();
  for (const Case& c : apiCases()) walked.insert(c.writer);
  for (const ApiOperation& op : apiOperations()) {
    // Reads are skipped here by the operation's own mark, whereas the page's reads have to be
    // listed by name.
    if (!op.write) continue;
    const std::string name(op.name);
    EXPECT_TRUE(walked.count(name) + kApiWritesWithoutStoredText.count(name) == 1) << "API operation " << name;
  }
  walked.clear();
  for (const Case& c : toolCases()) walked.insert(c.writer);
  // The catalogue describes tools in the form sent to the model, so the name lies under
  // "function".
  for (const OrderedJson& tool : toolCatalogue()) {
    const std::string name = tool["function"]["name"];
    EXPECT_TRUE(walked.count(name) + kToolsWithoutStoredText.count(name) == 1) << "tool " << name;
  }
}

}  // namespace
}  // namespace velun
