/*
 * Takes a user's reply through storage, parsing and settling, and manages chat sessions. sendReply
 * stores the new reply first, gathers the waiting ones, counts an attempt for each and runs a
 * single turn over them all. Success settles their statuses and clears the counts; failure puts
 * them back to waiting or sets them aside, then throws QueuedReplyError. deferReply only stores,
 * while startNewSession and compactConversation add a session message, the latter with a summary
 * from the model.
 */
#include "core/assistant/chat_reply.hpp"

#include "core/assistant/ai_errors.hpp"
#include "core/assistant/connection_settings.hpp"
#include "core/assistant/model_call.hpp"
#include "core/assistant/reply_attempts.hpp"
#include "core/assistant/tools/tool_memo.hpp"
#include "core/common/text.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/chat_messages.hpp"

namespace velun {
namespace {

constexpr size_t kParseErrorLength = 300;

std::vector<std::string> idsOf(const Rows& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(textOf(row, "id"));
  return ids;
}

bool hasFiles(const Json& files) { return files.is_array() && !files.empty(); }

// A user reply with its files, in one transaction: either all of it is kept or nothing.
std::string storeReply(Repository& repo, const std::string& text, const Json& files, const char* status) {
  std::string id;
  repo.db().transaction([&] {
    // A reply made of files alone gets a placeholder as its stored text; the turn itself still
    // receives the empty text.
    id = addMessage(repo, "user", text.empty() ? "(вложение)" : text, {{"parse_status", status}});
    if (!hasFiles(files)) return;
    for (const auto& file : files) {
      addAttachment(repo, {{"mime", file.value("mime", "")},
                           {"title", file.value("title", Json())},
                           {"data", file.value("data", "")},
                           {"message_id", id}});
    }
  });
  return id;
}

}  // namespace

std::string QueuedReplyError::chatText() const {
  // An empty answer means the model was reached, so its message is shown as it is, without the
  // classified reason.
  if (emptyAnswer) return what();
  return "Не разобрано: " + classifyAiError(what()) + ". Реплика сохранена — разберу, когда ИИ ответит.";
}

std::optional<Json> sendReply(Repository& repo, const ReplyInput& reply, const TurnCallbacks& callbacks,
                              const TurnHooks& hooks) {
  const bool has_files = hasFiles(reply.files);
  TurnInput input;
  if (!reply.text.empty() || has_files) {
    input.text = reply.text;
    input.hasFiles = has_files;
    // Stored before the model is asked: whatever happens next, the reply is kept.
    input.userId = storeReply(repo, reply.text, reply.files, "pending");
  }
  ReplyAttempts attempts(repo);
  // Runs after the new reply is stored, so this list can contain it; the id check below keeps it
  // from entering the turn twice. A given batch replaces the stored list and goes through the same
  // checks.
  for (auto& row : reply.batch ? *reply.batch : listPendingMessages(repo, true, false)) {
    const std::string id = textOf(row, "id");
    if (id == input.userId) continue;
    // Waiting replies that broke too many turns stay out; one set aside already goes in when asked for.
    if (textOf(row, "parse_status") == "pending" && attempts.of(id) >= kReplyAttempts) {
      setReplyAside(repo, id, textOf(row, "parse_error").empty() ? "разбор прервался" : textOf(row, "parse_error"));
      continue;
    }
    input.queue.push_back(std::move(row));
  }
  // Nothing new and nothing waiting: no attempt is counted and the model is not asked.
  if (input.userId.empty() && input.queue.empty()) return std::nullopt;

  const std::vector<std::string> queued = idsOf(input.queue);
  std::vector<std::string> in_turn = queued;
  if (!input.userId.empty()) in_turn.push_back(input.userId);
  // Counted before the turn, so an attempt that ends with the process dying still counts.
  attempts.begin(in_turn);
  try {
    Json result = runTurn(repo, input, callbacks, hooks);
    // Replies from the queue are marked done, while the new one has its status cleared, as if it
    // had never waited.
    setMessagesParse(repo, queued, "done");
    if (!input.userId.empty()) setMessagesParse(repo, {input.userId}, nullptr);
    attempts.clear(in_turn);
    forgetSettledToolResults(repo);
    const size_t parsed = queued.size() + (input.userId.empty() ? 0 : 1);
    // Two queued replies and a new one give parsed 3, and the note names the 2 others. Without a
    // new reply there is no note.
    result["parsed"] = parsed;
    if (!input.userId.empty() && parsed > 1) {
      result["info"] = "Заодно разобраны отложенные реплики: " + std::to_string(parsed - 1) + ".";
    }
    return result;
  } catch (const std::exception& error) {
    // A failed allocation lands here too: the answer that caused it is gone by now, and the attempt was
    // counted before the turn, so a reply that keeps exhausting memory is set aside like any other.
    if (!failureCountsAgainstReplies(error)) attempts.forget(in_turn);
    const std::string reason = failureReason(error);
    std::vector<std::string> waiting;
    // Counts are read after the forget() above, so they already reflect whether this failure was
    // held against the replies. Each reply is judged by its own count: one may be set aside while
    // the rest of the turn goes on waiting.
    for (const auto& id : in_turn) {
      if (attempts.of(id) >= kReplyAttempts) setReplyAside(repo, id, reason);
      else waiting.push_back(id);
    }
    // The stored reason is shortened, while the exception carries it whole.
    setMessagesParse(repo, waiting, "pending", utf8Prefix(reason, kParseErrorLength));
    throw QueuedReplyError(reason, input.userId, dynamic_cast<const EmptyAnswerError*>(&error) != nullptr);
  }
}

std::string deferReply(Repository& repo, const std::string& text, const Json& files) {
  // Either text or files will do; text of spaces alone counts as none.
  if (trim(text).empty() && !hasFiles(files)) throw UserError("Нечего откладывать: нет ни текста, ни вложений.");
  return storeReply(repo, text, files, "deferred");
}

void startNewSession(Repository& repo) { addMessage(repo, "session", "", {{"usage", {{"kind", "reset"}}}}); }

Json compactConversation(Repository& repo, const CancelToken* cancel) {
  const Rows messages = chatHistory(repo, 200, repo.testMode()).messages;
  if (messages.size() < 4) throw UserError("В этой сессии почти нечего сжимать.");
  std::string transcript;
  for (const auto& message : messages) {
    const std::string at = textOf(message, "at");
    if (!transcript.empty()) transcript += "\n\n";
    // Cuts the time by position, so 2024-05-01T09:30:00 becomes 2024-05-01 09:30. at needs at
    // least 11 characters, since substr throws when it starts past the end. Any role but user is
    // labelled as the diary.
    transcript += (textOf(message, "role") == "user" ? "Пользователь" : "Дневник") + std::string(" (") +
                  at.substr(0, 10) + " " + at.substr(11, 5) + "): " + textOf(message, "text");
  }
  const std::string model = chatModel(repo);
  ModelCall call;
  call.connection = resolveConnection(repo);
  call.cancel = cancel;
  call.body = {{"model", model},
               {"messages",
                {{{"role", "system"},
                  {"content",
                   "Сожми разговор пользователя с дневником в краткое содержание для продолжения разговора.\n"
                   "Оставь: о чём договорились, что решили, какие правила и просьбы пользователь высказал, какие "
                   "вопросы открыты, что обещано сделать.\n"
                   "Не переписывай записи журнала, версии и прогнозы — они и так в базе и уйдут в контекст "
                   "отдельно.\n"
                   "Цифры — только те, что звучали в разговоре. Списком, коротко, по-русски."}},
                 {{"role", "user"}, {"content", transcript}}}},
               {"max_tokens", 100000},
               {"usage", {{"include", true}}}};
  // Nothing has been written yet, so a failed call or an empty summary leaves the session as it
  // was.
  const ModelReply reply = callModel(call);
  const std::string summary = trim(reply.text);
  if (summary.empty()) throw UserError("Модель вернула пустое содержание — сжатие не сохранено.");
  // A cost that is missing or not a number is stored and returned as null, not as 0.
  const Json cost = reply.usage.is_object() && reply.usage.contains("cost") && reply.usage["cost"].is_number()
                        ? reply.usage["cost"]
                        : Json();
  const auto n = static_cast<long long>(messages.size());
  addMessage(repo, "session", summary,
             {{"usage", {{"kind", "compact"}, {"n", n}}}, {"model", model}, {"cost", cost}});
  return {{"summary", summary}, {"n", n}, {"cost", cost}};
}

}  // namespace velun
