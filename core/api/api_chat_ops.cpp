/*
 * Serves the chat side of the API: reading the conversation, listing replies that still wait to be
 * parsed, having them parsed or marking them as parsed, and reading the log of model requests. A
 * table at the end binds each operation's name, route and parameters to its handler, and the
 * handlers return JSON or throw ApiError with an HTTP status. Listing, parsing and marking all
 * start from the same query for pending replies, so an id shown by the first can be given to the
 * other two.
 */
#include <algorithm>

#include "core/api/api_operations.hpp"
#include "core/api/api_values.hpp"
#include "core/assistant/ai_errors.hpp"
#include "core/assistant/stream_log.hpp"
#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/chat_messages.hpp"

namespace velun {
namespace {

// Turns the stored parse status into flags: "deferred" sets both pending and deferred, "pending"
// sets only pending, and "done" sets parsed_later. Any other status adds no flag, so a client must
// read a missing flag as false.
Json messageOf(const Row& message) {
  Json entry = {{"id", message["id"]},
                {"at", message["at"]},
                {"role", message["role"]},
                {"text", message["text"]},
                {"test", flagOf(message, "is_test")}};
  if (!textOf(message, "model").empty()) entry["model"] = message["model"];
  const std::string status = textOf(message, "parse_status");
  if (status == "pending" || status == "deferred") entry["pending"] = true;
  if (status == "deferred") entry["deferred"] = true;
  if (status == "done") entry["parsed_later"] = true;
  return entry;
}

Json chat(Repository& repo, const Json& params, std::string_view) {
  const int limit = static_cast<int>(apiLimit(params, "limit", 50, 500));
  const bool with_test = apiFlag(params, "include_test");
  Rows rows;
  Json summary;
  if (apiFlag(params, "session")) {
    // The session view also yields the mark that opens the session. Its text is returned as
    // compact_summary only when the mark's usage JSON has kind "compact"; with another kind, or
    // usage that does not parse, summary stays null and the key is left out.
    const ChatHistory history = chatHistory(repo, limit, true);
    // The session's rows come narrow: the full ones carry the model and the test mark.
    for (const Row& row : history.messages) {
      if (auto full = findMessage(repo, textOf(row, "id"))) rows.push_back(std::move(*full));
    }
    if (history.mark && parseJsonOr(textOf(*history.mark, "usage"), Json::object()).value("kind", "") == "compact") {
      summary = (*history.mark)["text"];
    }
  } else {
    rows = listMessages(repo, limit, true);
  }
  Json messages = Json::array();
  long long hidden = 0;
  for (const Row& row : rows) {
    // Test messages are dropped after the limit was applied, so a page can come back shorter than
    // asked: 50 rows with 10 test ones give 40 messages and hidden_test 10. The count covers the
    // fetched rows only, not the whole chat.
    if (!with_test && flagOf(row, "is_test")) {
      ++hidden;
      continue;
    }
    messages.push_back(messageOf(row));
  }
  Json result = {{"messages", std::move(messages)}, {"hidden_test", hidden}};
  if (summary.is_string()) result["compact_summary"] = summary;
  return result;
}

Json pendingMessages(Repository& repo, const Json&, std::string_view) {
  Json list = Json::array();
  for (const Row& message : listPendingMessages(repo, false, true)) {
    Json attachments = Json::array();
    // Each reply costs one more query for its attachments. Only id, type and title go out, not the
    // file's content.
    for (const Row& attachment : attachmentsByMessage(repo, textOf(message, "id"))) {
      attachments.push_back({{"id", attachment["id"]}, {"mime", memberOf(attachment, "mime")}, {"title", memberOf(attachment, "title")}});
    }
    Json entry = {{"id", message["id"]},
                  {"at", message["at"]},
                  {"text", message["text"]},
                  {"device", memberOf(message, "device_id")},
                  {"last_error", memberOf(message, "parse_error")},
                  {"attachments", std::move(attachments)}};
    if (textOf(message, "parse_status") == "deferred") entry["deferred"] = true;
    list.push_back(std::move(entry));
  }
  return list;
}

Json streamLog(Repository& repo, const Json& params, std::string_view) {
  const std::string id = apiText(params, "id").value_or("");
  const std::string message = apiText(params, "message").value_or("");
  // Either key alone is enough; the general list, and with it the limit, applies only when both
  // are empty.
  if (!id.empty() || !message.empty()) return getStreamLog(repo, id, message);
  return listStreamLog(repo, static_cast<int>(apiLimit(params, "limit", 50, 1000)));
}

// Ids as a list or as text split by commas; each trimmed, empty ones dropped.
std::vector<std::string> idsOf(const Json& params) {
  // Text such as "a1, ,b2" gives a1 and b2. Input with no usable id gives an empty list, and the
  // callers read that differently: parsePending takes it as all pending replies, markParsed
  // refuses it.
  std::vector<std::string> ids;
  const Json given = apiJsonValue(params, "ids");
  if (given.is_array()) {
    for (const Json& id : given) {
      if (id.is_string() && !trim(id.get<std::string>()).empty()) ids.push_back(trim(id.get<std::string>()));
    }
  } else if (given.is_string()) {
    for (const std::string& id : splitList(given.get<std::string>(), ',')) {
      if (!trim(id).empty()) ids.push_back(trim(id));
    }
  }
  return ids;
}

// The waiting and deferred replies whose id starts with one of the given beginnings; all with none given.
Rows pendingMatching(const Repository& repo, const std::vector<std::string>& wanted) {
  Rows found;
  for (Row& message : listPendingMessages(repo, false, true)) {
    const std::string id = textOf(message, "id");
    // Each row is tested once against all the beginnings, so overlapping ones such as "a" and "a1"
    // cannot add it twice, and the result keeps the order of the listing. A short beginning may
    // match several replies.
    if (wanted.empty() ||
        std::any_of(wanted.begin(), wanted.end(), [&](const std::string& prefix) { return id.starts_with(prefix); })) {
      found.push_back(std::move(message));
    }
  }
  return found;
}

Json parsePending(Repository& repo, const Json& params, std::string_view, const ApiHost& host) {
  // Nothing to parse is an ordinary answer with parsed 0, given before the host is looked at, so
  // it works even where no AI is attached.
  const Rows batch = pendingMatching(repo, idsOf(params));
  if (batch.empty()) return {{"parsed", 0}, {"message", "Неразобранных реплик нет."}};
  if (!host.parseReplies) throw ApiError(501, "операция «parse_pending» здесь не работает: нет ИИ приложения");
  // Separates the three ways this can fail: no parser in the host is 501, an exception from it is
  // 502 with the cause classified, and an empty optional, meaning the AI is busy, is 409. The
  // replies are not touched here in any of them.
  std::optional<Json> result;
  try {
    result = host.parseReplies(repo, batch);
  } catch (const std::exception& failure) {
    throw ApiError(502, "ИИ приложения недоступен: " + classifyAiError(failure.what()) + ". Реплики ждут.");
  }
  if (!result) throw ApiError(409, "ИИ сейчас занят — попробуй через минуту.");
  Json saved = Json::array();
  // Passes on only id, type and time of each saved record. A missing field becomes null instead of
  // throwing.
  for (const Json& row : result->value("saved", Json::array())) {
    saved.push_back({{"id", row.value("id", Json())}, {"type", row.value("type", Json())}, {"at", row.value("at", Json())}});
  }
  return {{"parsed", result->value("parsed", 0)},
          {"reply", result->value("text", "")},
          {"saved", std::move(saved)},
          {"cost", result->value("cost", Json(0))}};
}

Json markParsed(Repository& repo, const Json& params, std::string_view client) {
  const std::vector<std::string> wanted = idsOf(params);
  std::vector<std::string> ids;
  // Without this check an empty list would reach pendingMatching, where it means all, and mark
  // each waiting reply as done. Ids are looked up among pending replies only, so one that has left
  // that list counts as not found.
  if (!wanted.empty()) {
    for (const Row& message : pendingMatching(repo, wanted)) ids.push_back(textOf(message, "id"));
  }
  if (ids.empty()) throw ApiError(404, "Таких неразобранных реплик нет.");
  // The marks and the optional answer belong to one transaction, so the chat does not show an
  // answer beside replies still waiting. The client's name is kept as "mcp:" plus the name on the
  // marks and as the model of the answer; a blank reply adds no message.
  repo.db().transaction([&] {
    setMessagesParse(repo, ids, "done", nullptr, "mcp:" + std::string(client));
    if (auto reply = apiText(params, "reply"); reply && !trim(*reply).empty()) {
      addMessage(repo, "assistant", *reply, {{"model", std::string(client)}});
    }
  });
  return {{"marked", ids.size()}};
}

}  // namespace

// The flag after the path is true for the operations that write. mark_parsed names ids again after
// its parameters and parse_pending does not, in step with the handlers: one refuses without ids,
// the other takes all. The limits quoted in the descriptions repeat the numbers passed to apiLimit
// and must change with them.
std::vector<ApiOperation> chatApiOperations() {
  const ApiParam ids{"ids", "id реплик или их начала: массив или через запятую"};
  return {
      {"chat", "GET", "/chat", false,
       "Чат приложения. Хранится весь (ничего не удаляется); session=true — только текущая сессия, как её видит ИИ "
       "чата (после последней «новой сессии»/«сжать», с сжатым содержанием). role: user | assistant | session "
       "(граница сессии). pending: true — реплика ещё не разобрана (ИИ был недоступен), см. pending_messages.",
       {{"limit", "сколько сообщений, до 500 (по умолчанию 50)"}, {"session", "true — текущая сессия"},
        {"include_test", "true — с тестовыми"}},
       {}, chat},
      {"pending_messages", "GET", "/chat/pending", false, "Неразобранные и отложенные реплики.", {}, {},
       pendingMessages},
      {"parse_pending", "POST", "/chat/pending/parse", true, "Разобрать отложенные реплики ИИ приложения.", {ids}, {},
       {}, parsePending},
      {"mark_parsed", "POST", "/chat/pending/done", true, "Отметить реплики разобранными (после record_events).",
       {ids, {"reply", "ответ, который добавить в чат"}}, {"ids"}, markParsed},
      {"stream_log", "GET", "/stream_log", false, "Журнал запросов к модели.",
       {{"id", "запрос по id"}, {"message", "все запросы по реплике"}, {"limit", "сколько (по умолчанию 50)"}}, {},
       streamLog},
  };
}

}  // namespace velun
