/*
 * Carries out the page's chat requests on the repository, the reply queue and the app state, and
 * declares their shapes and operations. A reply is either stored for later by deferFromChat or
 * parsed at once by sendChatReply; both paths blank the saved draft and then go through
 * afterChatWrite. An immediate send and a compaction hold the same TurnClaim, so one refuses to
 * start while the other runs. chatCommand routes typed commands, some of them to handlers that are
 * also operations of their own.
 */
#include <algorithm>

#include "core/app/downloads.hpp"
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/app/turn_events.hpp"
#include "core/assistant/ai_errors.hpp"
#include "core/assistant/chat_reply.hpp"
#include "core/assistant/chat_view.hpp"
#include "core/assistant/deferred_replies.hpp"
#include "core/assistant/diary_hooks.hpp"
#include "core/assistant/stream_log.hpp"
#include "core/assistant/stream_log_view.hpp"
#include "core/common/text.hpp"
#include "core/journal/type_edit.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/chat_messages.hpp"
#include "core/storage/drafts.hpp"
#include "core/storage/profiles.hpp"

namespace velun {
namespace {

// Holds the single assistant turn for the length of one operation.
class TurnClaim {
 public:
  // When the turn is already taken the constructor throws, so the object never exists and its
  // destructor does not run. That matters: otherwise a refused claim would end the turn that
  // somebody else holds.
  explicit TurnClaim(AppCore& app) : app_(app) {
    if (!app_.beginAiTurn()) throw UserError("Разбираю отложенные — секунду.");
  }
  // Runs on a normal return and on an exception alike, so a failed model call does not leave the
  // turn taken.
  ~TurnClaim() { app_.endAiTurn(); }
  // A copy would end the same turn twice, the second time perhaps under another holder.
  TurnClaim(const TurnClaim&) = delete;
  TurnClaim& operator=(const TurnClaim&) = delete;

 private:
  AppCore& app_;
};

constexpr const char* kDeferredInfo = "Отложено без ИИ. Разобрать — «Разобрать сейчас» или внешней программой через локальный API.";

// Attachments go whole as data URLs: a 15 MB file is 20 million characters of base64.
constexpr size_t kFilesChars = 21'000'000;

// Each file is {mime, title?, data}: a data URL and its type as the page staged them.
Json filesArg(const Json& args) {
  // No files is a normal case and gives an empty array, so callers need no null check.
  if (!hasArg(args, "files")) return Json::array();
  const Json& files = arrayArg(args, "files");
  for (const Json& file : files) {
    // `mime` and `data` must be strings; `title` may be absent, null or a string. One bad entry
    // refuses the whole list, before anything is stored. Other keys are not looked at and stay in
    // the entry.
    const bool readable = file.is_object() && file.contains("mime") && file["mime"].is_string() &&
                          file.contains("data") && file["data"].is_string() &&
                          (!file.contains("title") || file["title"].is_null() || file["title"].is_string());
    if (!readable) throw UserError("параметр files — не список файлов {mime, title, data}");
  }
  return files;
}

// After the chat wrote or tried to: counts, views, reminders and a sync.
void afterChatWrite(AppCore& app) {
  // The recount comes before the bump, so a page that reloads on the new revision finds the
  // waiting counts up to date.
  app.replyQueue().recount();
  app.bumpDataRev();
  app.afterTurn();
}

// The reply is stored: the input it was typed in starts empty from now on.
void replyStored(Repository& repo) { saveChatDraft(repo, repo.profileId(), ""); }

Json deferFromChat(RpcContext& ctx, const std::string& text, const Json& files) {
  Repository repo = ctx.app.repo();
  // Storing comes first: if deferReply throws, the draft is still there and nothing has been
  // announced.
  const std::string id = deferReply(repo, text, files);
  replyStored(repo);
  afterChatWrite(ctx.app);
  return {{"deferred", true}, {"id", id}, {"info", kDeferredInfo}};
}

// A reply from the chat: deferred in mode "later" unless sent with `now`, else parsed at once together
// with this device's waiting replies. A failed turn keeps the reply waiting and says why.
Json sendChatReply(RpcContext& ctx, const Json& args) {
  ReplyInput reply;
  reply.text = optionalTextArg(args, "text").value_or("");
  reply.files = filesArg(args);
  const bool now = flagArg(args, "now", false);
  // With mode "later", a send without `now` stops here and needs no turn claim. With `now` set it
  // falls through and is parsed like a send in mode "now".
  if (!now && aiModeOf(ctx.app.repo()) == "later") return deferFromChat(ctx, reply.text, reply.files);

  // Declared outside the block so that the result outlives the claim. After a successful turn the
  // claim ends with the block, and afterChatWrite then runs with the turn free again.
  std::optional<Json> result;
  {
    TurnClaim claim(ctx.app);
    Repository repo = ctx.app.repo();
    try {
      // Fills `result` only when there was something to do. An exception other than
      // QueuedReplyError leaves this function at once, with the draft untouched and no follow-up
      // run.
      result = sendReply(repo, reply, pageTurnCallbacks(ctx.app), diaryTurnHooks());
      replyStored(repo);
    } catch (const QueuedReplyError& error) {
      // The reply is already stored and waiting, so its draft is cleared just as on success;
      // otherwise the same text would sit both in the queue and in the input. The classified
      // failure goes to the queue before the recount, and the page gets a normal answer with
      // `queued` instead of an error.
      replyStored(repo);
      ctx.app.replyQueue().noteFailure(classifyAiError(error.what()));
      afterChatWrite(ctx.app);
      return {{"queued", true}, {"messageId", error.messageId}, {"info", error.chatText()}};
    }
  }
  afterChatWrite(ctx.app);
  // Nothing to do is answered with null, which is why the operation is declared as `SendResult |
  // null`.
  if (!result) return nullptr;
  (*result)["proposalCards"] = proposalCards((*result)["proposals"]);
  return *result;
}

Json deferChatReply(RpcContext& ctx, const Json& args) {
  return deferFromChat(ctx, optionalTextArg(args, "text").value_or(""), filesArg(args));
}

// The chat input of a program the view was opened for: a program switched meanwhile keeps its own.
std::string draftProgram(const Repository& repo, const Json& args) {
  // The id is matched against the existing programs, so a draft is neither read nor written under
  // an unknown one. An id that matches none, for instance of a program removed while its view was
  // open, ends in the error below.
  const std::string id = textArg(args, "program");
  for (const Row& program : listProfiles(repo)) {
    if (textOf(program, "id") == id) return id;
  }
  throw UserError("Программы нет.");
}

Json chatDraftOp(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  const auto draft = chatDraft(repo, draftProgram(repo, args));
  // No stored draft reads as empty text, so the page gets a string in either case.
  return {{"text", draft ? draft->text : ""}};
}

Json saveChatDraftOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  saveChatDraft(repo, draftProgram(repo, args), textArg(args, "text"));
  return nullptr;
}

Json chatViewOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  ChatViewQuery query;
  // The query's own default serves as the fallback, so a page that sends no `showTest` gets what
  // ChatViewQuery chooses.
  query.showTest = flagArg(args, "showTest", query.showTest);
  return chatView(repo, query);
}

Json chatMessages(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  // Clamped as a 64-bit value before the cast, so a huge limit cannot wrap around in int:
  // 5000000000 becomes 10000, -3 becomes 0, and a missing limit gives 50.
  const int limit = static_cast<int>(std::clamp<long long>(intArgOr(args, "limit", 50), 0, 10'000));
  return listMessages(repo, limit, repo.testMode());
}

Json newChatSession(RpcContext& ctx, const Json&) {
  Repository repo = ctx.app.repo();
  startNewSession(repo);
  ctx.app.bumpDataRev();
  // Read after the new session has started, so the numbers belong to it and not to the one just
  // closed.
  Json stats = sessionStats(repo);
  stats["info"] = "Новая сессия — переписка для модели начата заново.";
  return stats;
}

Json compactChat(RpcContext& ctx, const Json&) {
  // Held until the function returns, so no other holder of the turn can run while the conversation
  // is being summarised. With a turn already running, the request fails here and changes nothing.
  TurnClaim claim(ctx.app);
  Repository repo = ctx.app.repo();
  Json result = compactConversation(repo);
  ctx.app.bumpDataRev();
  std::string info = "Сжато: " + std::to_string(result.value("n", 0)) + " реплик → краткое содержание";
  // The price is added only when it is a number above zero; a null, missing or zero cost leaves
  // the line at the count alone. The full stop is put on last, so it closes the sentence in both
  // cases.
  if (result["cost"].is_number() && result["cost"].get<double>() > 0) info += " · " + formatRubles(result["cost"]);
  result["info"] = info + ".";
  return result;
}

// The running turn's whole answer, for a page that missed one of its changes; null when none streams.
Json chatAnswerSoFar(RpcContext& ctx, const Json&) { return ctx.app.answer().whole(); }

Json parseQueuedReplies(RpcContext& ctx, const Json&) {
  Json outcome = ctx.app.replyQueue().parseNow();
  // The queue reports a failed parse inside its outcome. Throwing here turns that into a failed
  // operation, so the page handles it like other errors and need not look for an `error` field.
  if (outcome.contains("error")) throw UserError(outcome["error"].get<std::string>());
  return outcome;
}

// The commands of the chat input that the core carries out; the page opens views itself.
Json chatCommand(RpcContext& ctx, const Json& args) {
  const std::string action = textArg(args, "action");
  // The first three commands share the handlers of their own operations, so a typed command and a
  // button give the same result, the turn claim of a compaction included.
  if (action == "new") return newChatSession(ctx, args);
  if (action == "compact") return compactChat(ctx, args);
  if (action == "parse") return parseQueuedReplies(ctx, args);
  if (action == "costs") return {{"info", costsText(ctx.app.repo())}};
  if (action == "test") {
    // A toggle: the current mode is read and its opposite asked for. The answer is worded from
    // what setTestModeUi returned, not from what was requested.
    const bool on = ctx.app.setTestModeUi(!ctx.app.repo().testMode());
    return {{"testMode", on},
            {"info", on ? "Режим теста включён — записи помечаются как тест." : "Режим теста выключен."}};
  }
  if (action == "sync") return {{"info", syncStatusLine(ctx.app.sync().runNow())}};
  throw UserError("Такой команды нет.");
}

Json setAiModeOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  Json result = setAiMode(repo, textArg(args, "mode"));
  // Publishes the mode that setAiMode returned, not the one the page sent. The two can differ,
  // since a switch back to "now" may first ask to `confirm`.
  ctx.app.state().update({{"aiMode", result["aiMode"]}});
  ctx.app.replyQueue().recount();
  return result;
}

Json queueWake(RpcContext& ctx, const Json& args) {
  // `online` counts as false when the page leaves it out.
  ctx.app.replyQueue().wake(flagArg(args, "online", false));
  return nullptr;
}

Json acceptProposedType(RpcContext& ctx, const Json& args) {
  const Json& proposal = objectArg(args, "proposal");
  Repository repo = ctx.app.repo();
  // Built anew from four known keys, so whatever else the proposal holds does not reach the stored
  // type. The argument helpers work here because the proposal is itself a JSON object; missing
  // fields become an empty list.
  Json definition = {{"code", textOf(proposal, "code")},
                     {"name", textOf(proposal, "name")},
                     {"has_items", flagArg(proposal, "has_items", false)},
                     {"fields", hasArg(proposal, "fields") ? arrayArg(proposal, "fields") : Json::array()}};
  // Status and creator are set here and are not taken from the proposal, so an accepted type is
  // active from the start and marked as made by the assistant.
  const std::string id = addType(repo, definition, {.status = "active", .created_by = "ai"});
  // The types are reloaded before the revision is bumped, so views that refresh on the bump
  // already find the new one.
  ctx.app.reloadTypes();
  ctx.app.bumpDataRev();
  return {{"id", id}};
}

Json streamLog(RpcContext& ctx, const Json&) { return streamLogView(ctx.app.repo()); }

Json saveStreamLog(RpcContext& ctx, const Json&) {
  const Repository repo = ctx.app.repo();
  // The file name is made from the repository's clock. The path that comes back is the one shown
  // to the user.
  const auto path = saveReportFile(streamLogFileName(repo.now()), streamLogFileText(repo));
  return {{"path", path.string()}, {"text", "Сохранено: " + path.string()}};
}

}  // namespace

// Names used inside these texts, such as ChatChip in DestinationLine, must be declared as a shape
// in some group; the generator throws for a name it cannot find.
std::vector<RpcShape> chatShapes() {
  return {
      {"ChipTarget", "{ kind: 'item' | 'document' | 'person'; id?: string }",
       "Where a chip leads: a dictionary name, the document view or the person view."},
      {"ChatChip", R"({
        text: string; title?: string; open?: ChipTarget; photo?: string
        /** A change the answer made besides writing (corrected, deleted) or a record it was refused, said whole. */
        kind?: 'fixed' | 'deleted' | 'refused'
      })"},
      {"DestinationLine", "{ label: string; chips: ChatChip[]; note?: string; ate?: { label: string; text: string } }"},
      {"ChatAttachment", "{ id: string; title: string; image?: string; label?: string }"},
      {"ChatTag", "{ text: string; kind: 'pending' | 'deferred' | 'test'; title?: string }"},
      {"ChatMessage", R"({
        id: string; role: 'user' | 'assistant' | 'session' | 'quick'; time: string; text?: string | null; label?: string
        summaryTitle?: string; summary?: string; meta?: string; chips?: ChatChip[]
        /** A quick-button press: how to take it back, with the question to ask first. */
        remove?: { label: string; confirm: string }
        attachments?: ChatAttachment[]; tags?: ChatTag[]; destinations?: DestinationLine[]; searches?: ChatChip[]
        html?: string | null; cost?: string | null
      })"},
      {"ChatCommand", "{ name: string; description: string; kind: 'run' | 'insert' | 'send'; text?: string; action?: string; confirm?: string }"},
      {"SessionStats", "{ n: number; cost: number; today: number }"},
      {"ChatData", R"({
        title: string; date: string; hint: string | null
        /** Set while no AI connection is set up: a line and the name of the settings screen to open. */
        connection: { text: string; link: string } | null
        placeholder: string; placeholderFiles: string; commands: ChatCommand[]; stats: SessionStats
        test: { text: string; link: string; shown: boolean } | null
        messages: ChatMessage[]
      })"},
      {"StagedFile", "{ mime: string; title: string; data: string }", "A file ready to go with a reply: a data address."},
      {"ProposalCard", "{ title: string; text: string; fields: string; proposal: Record<string, unknown> }"},
      {"SendResult", "{ deferred?: boolean; queued?: boolean; info?: string; parsed?: number; proposalCards?: ProposalCard[] }",
       "What a send yields: a parsed turn, a deferred reply, or a reply kept waiting after a failure."},
      {"CommandResult", "{ info?: string; testMode?: boolean }"},
      {"AiModeResult", "{ aiMode: 'now' | 'later'; info?: string; confirm?: string }"},
      // The page's assembler of the streamed answer owns the type; the chat event carries the same.
      {"AnswerPiece", "{ kind: 'text'; seq: number; at: number; text: string; htmlAt: number; html: string }", "",
       "../assistant/streamedAnswer"},
      {"StreamLogRow", R"({
        id: string; head: string; meta: string; reply?: string; tools?: string; note?: string; error?: string; marked: boolean
      })", "One exchange as the settings section shows it; the core writes the lines."},
  };
}

std::vector<RpcOperation> chatOperations() {
  // One declaration serves both sendChatReply and deferChatReply, so the two accept the same files
  // under the same limit.
  const ArgDecl files = opt("files", ArgKind::Array, kFilesChars).as("StagedFile[]");
  return {
      {"sendChatReply", sendChatReply, {opt("text", ArgKind::Text), files, opt("now", ArgKind::Bool)},
       writes("SendResult | null", "dataRev, reminders, sync",
              "the turn's result, null when there was nothing to do; in mode \"later\" without `now` a deferred reply; "
              "a failed turn `queued` (the reply waits)")},
      {"deferChatReply", deferChatReply, {opt("text", ArgKind::Text), files},
       writes("SendResult", "dataRev, reminders, sync")},
      {"chatView", chatViewOp, {opt("showTest", ArgKind::Bool)}, reads("ChatData")},
      {"chatDraft", chatDraftOp, {arg("program", ArgKind::Id)},
       reads("{ text: string }", "the input of that program as last typed on this device")},
      {"saveChatDraft", saveChatDraftOp, {arg("program", ArgKind::Id), arg("text", ArgKind::Text)},
       writes("void", "", "blank forgets it")},
      {"chatMessages", chatMessages, {opt("limit", ArgKind::Int)},
       reads("Record<string, unknown>[]", "the newest stored messages, oldest first; `limit` none = 50")},
      {"chatCommand", chatCommand, {arg("action", ArgKind::Text, 20)},
       writes("CommandResult", "dataRev, state", "`new`, `compact`, `parse`, `costs`, `test`, `sync`; the page opens views itself")},
      {"newChatSession", newChatSession, {}, writes("SessionStats & { info: string }", "dataRev")},
      {"compactChat", compactChat, {}, writes("{ summary: string; n: number; cost: number; info: string }", "dataRev")},
      {"parseQueuedReplies", parseQueuedReplies, {},
       writes("{ info: string }", "dataRev", "a failure is an error \"Не вышло: {причина}. Реплики ждут.\"")},
      {"chatAnswerSoFar", chatAnswerSoFar, {},
       reads("AnswerPiece | null", "the running turn's whole answer as one `chat` text event, null when none streams")},
      {"setAiMode", setAiModeOp, {arg("mode", ArgKind::Text, 20).as("'now' | 'later'")},
       writes("AiModeResult", "state", "back to \"now\" with deferred replies asks to `confirm` first")},
      {"queueWake", queueWake, {opt("online", ArgKind::Bool)},
       writes("void", "", "the network or the window came back: waiting replies are tried at once")},
      {"acceptProposedType", acceptProposedType, {arg("proposal", ArgKind::Object)},
       writes("{ id: string }", "dataRev, state", "the new active type")},
      {"streamLog", streamLog, {}, reads("StreamLogRow[]")},
      {"saveStreamLog", saveStreamLog, {}, writes("{ path: string; text: string }", "", "into Downloads")},
  };
}

}  // namespace velun
