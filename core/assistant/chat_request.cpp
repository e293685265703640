/*
 * Turns a turn's input and the stored chat into the JSON body of the model's first request, plus
 * the data that the tools and the turn loop use later. The work runs inside one read snapshot: the
 * session history is loaded and filtered, the quote text, anchor, queue and attachments are filled
 * in, and then the messages are laid out as system prompt, history and one final user message.
 * That last message carries the state first, the words from turnWords next and the files after
 * them. Queued replies feed several of these steps, so their order, oldest first, matters
 * throughout.
 */
#include "core/assistant/chat_request.hpp"

#include <algorithm>
#include <set>

#include "core/assistant/connection_settings.hpp"
#include "core/assistant/system_prompt.hpp"
#include "core/assistant/tools/tool_catalogue.hpp"
#include "core/assistant/turn_context.hpp"
#include "core/common/time.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"
#include "core/storage/chat_messages.hpp"

namespace velun {
namespace {

constexpr int kHistoryMessages = 20;
constexpr int kQuoteReplies = 3;
constexpr auto kQuoteWindow = std::chrono::hours(2);
constexpr long long kMaxTokens = 100000;

constexpr const char* kQueueHeader =
    "[Отложенные реплики — ИИ был недоступен, разбери их сейчас. У каждой своё время: если в ней не сказано другое, "
    "запись — на время реплики; «час назад», «утром» считай от времени реплики и ставь at явно. Ответь одним "
    "сообщением по всем.]";

// An unreadable time becomes the default TimePoint, so such a row falls outside the quote window
// instead of failing the turn.
TimePoint timeOf(const Json& row) { return parseIsoTime(textOf(row, "at")).value_or(TimePoint{}); }

std::string replyText(const std::optional<std::string>& text, bool has_files) {
  if (text && !text->empty()) return *text;
  // No text at all gives the placeholder even without files; an empty string gives it only when
  // files came with it, otherwise the result is empty.
  return has_files || !text ? "(без текста, только вложение)" : "";
}

// The session's conversation as the model sees it: without the replies of this turn and without
// replies that still wait for a parse.
Rows historyFor(ChatHistory history, const TurnInput& input) {
  // The stored history can already hold these replies, and the last user message repeats their
  // words, so leaving them in would show them to the model twice.
  std::set<std::string> skip;
  if (!input.userId.empty()) skip.insert(input.userId);
  for (const auto& reply : input.queue) skip.insert(textOf(reply, "id"));
  Rows kept;
  for (auto& message : history.messages) {
    const std::string status = textOf(message, "parse_status");
    if (skip.contains(textOf(message, "id")) || status == "pending" || status == "deferred") continue;
    kept.push_back(std::move(message));
  }
  return kept;
}

std::string quoteTextFor(const Rows& history, const TurnInput& input, TimePoint now) {
  std::vector<std::string> recent;
  for (const auto& message : history) {
    if (textOf(message, "role") == "user" && timeOf(message) >= now - kQuoteWindow) recent.push_back(textOf(message, "text"));
  }
  // The limit covers history only: of five recent replies the first two go and the last three
  // stay, then queued replies and the new one are added without a limit. With two queued and one
  // new that makes six lines.
  if (recent.size() > kQuoteReplies) recent.erase(recent.begin(), recent.end() - kQuoteReplies);
  for (const auto& reply : input.queue) recent.push_back(textOf(reply, "text"));
  if (input.text) recent.push_back(*input.text);
  std::string joined;
  for (size_t i = 0; i < recent.size(); ++i) joined += (i ? "\n" : "") + recent[i];
  return joined;
}

OrderedJson attachmentPart(const TurnAttachment& file) {
  if (file.mime.starts_with("image/")) {
    return {{"type", "image_url"}, {"image_url", {{"url", file.data}}}};
  }
  return {{"type", "file"},
          {"file", {{"filename", file.title.empty() ? "document.pdf" : file.title}, {"file_data", file.data}}}};
}

std::vector<TurnAttachment> attachmentsOf(const Repository& repo, const TurnInput& input) {
  std::vector<std::string> owners;
  for (const auto& reply : input.queue) owners.push_back(textOf(reply, "id"));
  if (!input.userId.empty()) owners.push_back(input.userId);
  std::vector<TurnAttachment> files;
  for (const auto& owner : owners) {
    for (const auto& row : attachmentsByMessage(repo, owner)) {
      files.push_back({textOf(row, "id"), textOf(row, "mime"), textOf(row, "title"), textOf(row, "data")});
    }
  }
  return files;
}

}  // namespace

std::string turnWords(const TurnInput& input) {
  if (input.queue.empty()) return "Реплика: " + replyText(input.text, input.hasFiles);
  std::string words = kQueueHeader;
  for (const auto& reply : input.queue) {
    const TimePoint at = timeOf(reply);
    words += "\n[" + dayMonth(at) + " " + clockTime(at) + "] " + textOf(reply, "text");
  }
  if (input.text) words += "\n\nНовая реплика: " + replyText(input.text, input.hasFiles);
  return words;
}

namespace {

TurnRequest assembleFromSnapshot(const Repository& repo, const TurnInput& input, TimePoint now,
                                 const TurnContextInput& context, const std::string& components_text) {
  TurnRequest request;
  request.model = chatModel(repo);
  ChatHistory session = chatHistory(repo, kHistoryMessages, repo.testMode());
  // Copied before the move below, which leaves the session without usable contents.
  const auto mark = session.mark;
  const Rows history = historyFor(std::move(session), input);
  request.quoteText = quoteTextFor(history, input, now);
  // The new reply names the turn; without one the newest queued reply does, and with neither the
  // anchor is empty.
  request.anchor = !input.userId.empty() ? input.userId : input.queue.empty() ? "" : textOf(input.queue.back(), "id");
  for (const auto& reply : input.queue) request.queue.push_back({textOf(reply, "id"), textOf(reply, "text"), textOf(reply, "at")});
  request.attachments = attachmentsOf(repo, input);

  const std::shared_ptr<const Rows> types = sharedTypes(repo, true);
  TurnContextInput turn_context = context;
  // A raw pointer into the shared rows: types has to stay alive until turnPrefix has run.
  turn_context.types = types.get();
  if (auto start = journalStartForQueue(request.queue)) turn_context.earliest = start;
  if (mark && (*mark)["usage"].is_object() && (*mark)["usage"].value("kind", "") == "compact") {
    turn_context.compactSummary = textOf(*mark, "text");
  }

  OrderedJson messages = OrderedJson::array();
  // The cache mark covers the system prompt, so the state of the moment goes into the last message
  // and not here.
  messages.push_back({{"role", "system"},
                      {"content", OrderedJson::array({{{"type", "text"},
                                                       {"text", systemPromptFor(repo, components_text)},
                                                       {"cache_control", {{"type", "ephemeral"}}}}})}});
  for (const auto& message : history) {
    const bool from_user = textOf(message, "role") == "user";
    const std::string text = textOf(message, "text");
    // Only the user's replies get a day label; any other role is sent as the assistant,
    // unlabelled.
    messages.push_back({{"role", from_user ? "user" : "assistant"},
                        {"content", from_user ? "[" + dayLabel(textOf(message, "at"), now) + "] " + text : text}});
  }
  OrderedJson content = OrderedJson::array();
  content.push_back({{"type", "text"}, {"text", turnPrefix(repo, now, turn_context) + "\n\n" + turnWords(input)}});
  // Read, not moved: runTurn still needs the attachments for the tools and for their status.
  for (const auto& file : request.attachments) content.push_back(attachmentPart(file));
  messages.push_back({{"role", "user"}, {"content", std::move(content)}});

  // runTurn sums the reported usage cost and falls back on max_tokens when no token count comes
  // back, so both fields matter beyond this request.
  request.body = {{"model", request.model},
                  {"messages", std::move(messages)},
                  {"tools", toolCatalogue()},
                  {"max_tokens", kMaxTokens},
                  {"usage", {{"include", true}}}};
  const std::string reasoning = repo.getSetting("ai_reasoning");
  if (!reasoning.empty()) request.body["reasoning_effort"] = reasoning;
  return request;
}

}  // namespace

TurnRequest assembleTurnRequest(const Repository& repo, const TurnInput& input, TimePoint now,
                                const TurnContextInput& context, const std::string& components_text) {
  // Dozens of queries: one read transaction gives them one state of the diary and one lock.
  return repo.db().readSnapshot([&] { return assembleFromSnapshot(repo, input, now, context, components_text); });
}

}  // namespace velun
