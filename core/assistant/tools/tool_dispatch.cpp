#include "core/assistant/tools/tool_dispatch.hpp"

#include <map>

#include "core/assistant/tools/document_tools.hpp"
#include "core/assistant/tools/goal_tools.hpp"
#include "core/assistant/tools/journal_tools.hpp"
#include "core/assistant/web_search.hpp"
#include "core/assistant/tools/person_tools.hpp"
#include "core/assistant/tools/reminder_tools.hpp"
#include "core/assistant/tools/tool_memo.hpp"
#include "core/assistant/tools/version_tools.hpp"

namespace velun {
namespace {

using ToolFunction = ToolResult (*)(const Json& args, ToolContext& context);

// Decides how the outcome is flagged after the run: Read and Search mark content for the model to
// read, Search also sets the searched flag, and Proposal leaves both flags of the call false.
enum class Kind { Write, Read, Search, Proposal };

struct ToolEntry {
  ToolFunction run = nullptr;  // null: the tool is listed for the model but not available yet
  Kind kind = Kind::Write;
};

ToolResult notAvailable(const std::string& name) {
  return {"Инструмент " + name + " в этой версии приложения ещё не работает — скажи пользователю, что это пока недоступно.",
          true, Json::object()};
}

// Built on the first call and only read afterwards. A tool without a row here is answered as an
// unknown name.
const std::map<std::string, ToolEntry, std::less<>>& toolTable() {
  static const std::map<std::string, ToolEntry, std::less<>> table = {
      {"record_events", {recordEvents, Kind::Write}},
      {"fix_events", {fixEvents, Kind::Write}},
      {"predict", {predictTool, Kind::Write}},
      {"set_hypothesis", {setHypothesisTool, Kind::Write}},
      {"save_measure", {saveMeasureTool, Kind::Write}},
      {"link_evidence", {linkEvidenceTool, Kind::Write}},
      {"void_prediction", {voidPredictionTool, Kind::Write}},
      {"delete_events", {deleteEvents, Kind::Write}},
      {"edit_document", {editDocumentTool, Kind::Write}},
      {"propose_type_change", {proposeTypeChange, Kind::Write}},
      {"remind", {remindTool, Kind::Write}},
      {"delete_rule", {deleteRuleTool, Kind::Write}},
      {"quick_button", {quickButtonTool, Kind::Write}},
      {"add_rule", {addRuleTool, Kind::Write}},
      {"cancel_reminder", {cancelReminderTool, Kind::Write}},
      {"web_search", {webSearchTool, Kind::Search}},
      {"shop_search", {nullptr, Kind::Search}},
      {"save_search_result", {nullptr, Kind::Write}},
      {"update_about_me", {updateAboutMeTool, Kind::Write}},
      {"read_journal", {readJournal, Kind::Read}},
      {"goal", {goalTool, Kind::Write}},
      {"list_items", {listItemsTool, Kind::Read}},
      {"save_item", {saveItemTool, Kind::Write}},
      {"save_scan", {saveScan, Kind::Write}},
      {"read_document", {readDocumentTool, Kind::Read}},
      {"propose_type", {proposeType, Kind::Proposal}},
  };
  return table;
}

// Whatever a tool raises becomes its result: the model hears why and may mend the call, and the turn
// goes on. A writing tool runs in one transaction, so a failure leaves none of its rows behind.
ToolResult runTool(const ToolCall& call, const ToolEntry& entry, const Json& args, ToolContext& context) {
  try {
    if (entry.kind != Kind::Write) return entry.run(args, context);
    bool replayed = false;
    ToolResult result = writeOnce(call.id, call.name, args, context, [&] { return entry.run(args, context); }, replayed);
    // The next scan takes the next attachment, as it would have after the call ran.
    if (replayed && call.name == "save_scan" && !result.failed) ++context.scansSaved;
    return result;
  } catch (const UserError& error) {
    return {error.what(), true, Json::object()};
  } catch (const std::exception&) {
    // Nothing of the inside (SQL, paths) is for the model or the person.
    return {"Инструмент " + call.name + " не сработал из-за сбоя в самом дневнике — ничего не изменено. Скажи "
            "пользователю, что это сейчас не получилось.",
            true, Json{{kToolFault, true}}};
  }
}

}  // namespace

DispatchedCall dispatchToolCall(const ToolCall& call, ToolContext& context) {
  DispatchedCall out;
  if (call.parseError) {
    out.result = {"Аргументы не разобрались как JSON: " + *call.parseError, true, Json::object()};
    out.problem = true;
    return out;
  }
  const auto& table = toolTable();
  const auto entry = table.find(call.name);
  if (entry == table.end()) {
    out.result = {"Инструмента " + call.name + " нет.", true, Json::object()};
    out.problem = true;
    return out;
  }
  if (call.name == "edit_document" && context.searched) {
    out.result = {"В этом ходе был поиск в интернете — документы по нему не правлю. Найденное — save_search_result; "
                  "правка — отдельной репликой пользователя.",
                  true, Json::object()};
    out.problem = true;
    return out;
  }
  const Json args = call.args.is_object() ? call.args : Json::object();
  out.result = entry->second.run ? runTool(call, entry->second, args, context) : notAvailable(call.name);
  const Kind kind = entry->second.kind;
  if (kind == Kind::Proposal) {
    // A shown proposal is no failure; one refused before it was shown is, so the model can fix it.
    out.problem = out.result.failed;
    return out;
  }
  out.problem = out.result.failed || out.result.extra.value(kNeedsAnswer, false);
  out.read = kind == Kind::Read || kind == Kind::Search;
  if (kind == Kind::Search && entry->second.run) context.searched = true;
  return out;
}

}  // namespace velun
